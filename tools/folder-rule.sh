# shellcheck shell=bash
# The rule for the folders on the way to a path, sourced by demo.sh (and by
# render-ps.sh for its texts): nobody but root and the caller may rename what
# they hold, so that the path leads where the caller's checks found it
# leading.

rule_me=$(id -u)

# "user NAME (uid N)", or "uid N" for a uid without a name.
user_text() {
  local name
  name=$(getent passwd "$1" | cut -d: -f1) || true
  echo "${name:+user $name (}uid $1${name:+)}"
}

# Whether what uid UID owns is ours: root's or the caller's, or, inside a
# user namespace that does not map the host's root, the overflow uid's,
# which files of the host's root show there.
owner_is_ours() {
  local overflow status=0
  { [ "$1" = 0 ] || [ "$1" = "$rule_me" ]; } && return 0
  { read -r overflow </proc/sys/kernel/overflowuid; } 2>/dev/null || return 1
  [ "$overflow" = "$1" ] || return 1
  # Lines "inside outside count": 0 when host uid 0 is in a range, 1 when
  # not, 2 when the map cannot be read.
  awk '$2 == 0 && $3 > 0 { mapped = 1 } END { exit mapped ? 0 : NR ? 1 : 2 }' /proc/self/uid_map 2>/dev/null ||
    status=$?
  [ "$status" = 1 ]
}

# Whether group GID holds no user but the caller and root: every user it
# lists is one of them, and no other user of /etc/passwd has it as primary
# group. Where the group shadow file can be read, the administrators and
# members it lists for the group count too (an administrator may add
# herself at any time). A group unknown here, or a listed name without a
# user, holds others.
# The first such other user it finds (in that order: those the group lists,
# those the shadow file lists, those whose primary group it is) is left in
# group_other, named as the host's files name her; group_known is 0 for a
# group the host does not know.
group_other=
group_known=1
group_holds_only_us() {
  local entry shadowed names=() more=() status=0
  group_other='' group_known=1
  entry=$(getent group "$1") || {
    group_known=0
    return 1
  }
  IFS=, read -r -a names <<<"${entry##*:}"
  if [ -r /etc/gshadow ]; then
    # Read as the C library reads it: every line of the group counts; a
    # line's leading blanks are skipped, and an empty line or one starting
    # with "#" is none; the administrators are the third field, the members
    # all after the third colon, a list's names split at "," with their
    # leading blanks skipped and empty ones left out.
    shadowed=$(awk -v group="${entry%%:*}" '
      function names(list, n, i, part) {
        n = split(list, part, ",")
        for (i = 1; i <= n; i++) {
          sub(/^[[:space:]]+/, "", part[i])
          if (part[i] != "") print part[i]
        }
      }
      {
        line = $0
        sub(/^[[:space:]]+/, "", line)
        if (line == "" || substr(line, 1, 1) == "#") next
        at = index(line, ":")
        if (!at || substr(line, 1, at - 1) != group) next
        line = substr(line, at + 1)
        if (!(at = index(line, ":"))) next
        line = substr(line, at + 1)
        if (at = index(line, ":")) {
          names(substr(line, 1, at - 1))
          names(substr(line, at + 1))
        } else {
          names(line)
        }
      }' /etc/gshadow) || return 1
    mapfile -t more <<<"$shadowed"
    names+=("${more[@]}")
  fi
  # Every listed name looked up by name in the user database, as the
  # platform looks them up, in one process whatever the length of the list:
  # the first that is no user, or another user, is printed.
  group_other=$(printf '%s\n' "${names[@]}" | perl -ne '
    BEGIN { $me = shift }
    chomp;
    next if $_ eq "" || $seen{$_}++;
    my ($name, undef, $uid) = getpwnam $_;
    next if defined $name && $name eq $_ && ($uid == 0 || $uid == $me);
    print; exit 1' "$rule_me") || return 1
  # The first other user whose primary group it is, and status 0; 1 when
  # there is none, 2 when the file cannot be read.
  group_other=$(awk -F: -v gid="$1" -v me="$rule_me" '
    $4 == gid && $3 != 0 && $3 != me { print $1; other = 1; exit }
    END { exit other ? 0 : 1 }' /etc/passwd 2>/dev/null) || status=$?
  [ "$status" = 1 ]
}

# "group NAME, which holds USER" for group GID that holds users other than
# the caller and root, USER the first of them group_holds_only_us finds.
group_why() { # GID
  local text
  group_holds_only_us "$1" || true
  text="group $(id_name group "$1")"
  if [ "$group_known" = 0 ]; then
    text+=", which the host does not know"
  elif [ -n "$group_other" ]; then
    text+=", which holds $group_other"
  else
    text+=", which may hold other users"
  fi
  echo "$text"
}

# The name of user or group ID (KIND passwd or group), or the number when
# the host has none.
id_name() { # KIND ID
  local entry
  entry=$(getent "$1" "$2" 2>/dev/null) && [ -n "${entry%%:*}" ] || entry=$2
  echo "${entry%%:*}"
}

# Why folder DIR (owner group GID, mode MODE, a number) lets other users
# write in it through its group or its access ACL: the ACL entry as getfacl
# shows it ("user:NAME:rwx", "group:NAME:rwx", or "group::rwx" for the
# owning group's own entry), "-" for the mode's group bits alone (no ACL),
# nothing when neither lets them; when a group's users are why, a second
# line names the group (group_why). With an ACL the owning group's rights
# are its own entry's and the mode's group bits are the mask, which bounds
# that entry and every named one.
group_or_acl_refusal() { # DIR GID MODE
  local acl tag id perms mask='' entry
  local -a entries=()
  if ! command -v getfacl >/dev/null; then
    # Without getfacl (demo.sh looks before it installs anything), a folder
    # that has an ACL (a "+" after the mode in ls) whose mask allows write
    # counts as written by others.
    if (($3 & 0020)); then
      if [[ $(ls -ld -- "$1") == ??????????+* ]]; then
        echo -
      elif ! group_holds_only_us "$2"; then
        echo -
        group_why "$2"
      fi
    fi
    return 0
  fi
  acl=$(getfacl -acnpE -- "$1" 2>/dev/null) || {
    echo -
    return 0
  }
  while IFS=: read -r tag id perms; do
    case $tag in
      mask) mask=$perms ;;
      user | group)
        if [ -n "$id" ]; then
          entries+=("$tag:$id:$perms")
        elif [ "$tag" = group ]; then
          entries+=("group::$perms")
        fi
        ;;
    esac
  done <<<"$acl"
  [[ ${mask:-rwx} == *w* ]] || return 0
  for entry in "${entries[@]}"; do
    IFS=: read -r tag id perms <<<"$entry"
    [[ $perms == *w* ]] || continue
    if [ -z "$id" ]; then
      group_holds_only_us "$2" && continue
      if [ -n "$mask" ]; then echo "$entry"; else echo -; fi
      group_why "$2"
      return 0
    elif [ "$tag" = user ]; then
      { [ "$id" = 0 ] || [ "$id" = "$rule_me" ]; } && continue
      echo "user:$(id_name passwd "$id"):$perms"
      return 0
    else
      group_holds_only_us "$id" && continue
      echo "group:$(id_name group "$id"):$perms"
      group_why "$id"
      return 0
    fi
  done
}

# Why users other than the caller and root may rename what folder DIR
# holds: nothing when they may not (it is ours, and then the sticky bit
# keeps others to their own entries, or neither others, nor its group when
# that holds anyone else, nor another user or such a group in its ACL may
# write in it), the ACL entry that lets them, or "-" for its owner or mode,
# and, on a second line, the group whose users are why (group_why).
folder_refusal() {
  local stated uid gid mode
  stated=$(stat -c '%u %g %a' -- "$1") || {
    echo -
    return 0
  }
  read -r uid gid mode <<<"$stated"
  mode=$((8#$mode))
  owner_is_ours "$uid" || {
    echo -
    return 0
  }
  ((mode & 01000)) && return 0
  ((mode & 0002)) && {
    echo -
    return 0
  }
  group_or_acl_refusal "$1" "$gid" "$mode"
}

# Whether only the caller and root may rename what folder DIR holds.
folder_is_kept() {
  local why
  why=$(folder_refusal "$1")
  [ -z "$why" ]
}

# Prints the first folder on the way to PATH (every folder a name of it is
# looked up in, from /, links followed) that is not kept from others, or
# the first link met on the way that is not ours; nothing when there is
# none. Every link of a chain at PATH's last name is judged as well, but
# the first, which is left to its owner's check (the program's), its
# target walked. Past a missing name the path is taken as written: the
# names after it are missing too, and a ".." takes the last missing one
# back off, so what a ".." comes back to is walked, never passed unseen. A
# loop of links (more than 40 followed, as the host bounds them) ends the
# walk with status 2; a file where a folder on the way must be, with status
# 3, printed; a file at PATH's own name is left to the program's own steps.
first_unkept_on_way() { # PATH
  local at=/ rest part next owner target links=0 missing=0 free=1
  # Folders found kept, judged once however often links lead back to them.
  local -A kept=()
  case $1 in /*) rest=$1 ;; *) rest=$(pwd -P)/$1 ;; esac
  while [ -n "$rest" ]; do
    part=${rest%%/*}
    if [ "$part" = "$rest" ]; then rest=; else rest=${rest#*/}; fi
    case $part in "" | .) continue ;; esac
    if ((missing)); then
      if [ "$part" = .. ]; then missing=$((missing - 1)); else missing=$((missing + 1)); fi
      continue
    fi
    if [ "$part" = .. ]; then
      at=$(dirname -- "$at")
      continue
    fi
    [ -d "$at" ] || return 0
    if [ -z "${kept[$at]-}" ]; then
      folder_is_kept "$at" || {
        echo "$at"
        return 0
      }
      kept[$at]=1
    fi
    next=${at%/}/$part
    if [ -L "$next" ]; then
      if [ -n "${rest//\//}" ] || ((!free)); then
        owner=$(stat -c %u -- "$next") || return 0
        owner_is_ours "$owner" || {
          echo "$next"
          return 0
        }
      fi
      [ -n "${rest//\//}" ] || free=0
      links=$((links + 1))
      [ "$links" -le 40 ] || return 2
      target=$(readlink -- "$next") && [ -n "$target" ] || return 0
      case $target in /*) at=/ ;; esac
      rest=$target/$rest
    elif [ -d "$next" ]; then
      at=$next
    elif [ -e "$next" ]; then
      [ -z "${rest//\//}" ] || {
        echo "$next"
        return 3
      }
      return 0
    else
      missing=1
    fi
  done
  return 0
}

# "FOLDER (owner USER, mode MODE[, ACL entry ENTRY]), where ...": what a
# refusal says of a folder or link first_unkept_on_way printed, naming the
# entry of the folder's access ACL that lets others write when that is why.
unkept_text() {
  local reasons=() entry group
  [ -L "$1" ] || mapfile -t reasons < <(folder_refusal "$1")
  entry=${reasons[0]-} group=${reasons[1]-}
  [ "$entry" != - ] || entry=
  printf '%s (owner %s, mode %s%s%s), where users other than you and root may rename what it holds\n' "$1" \
    "$(user_text "$(stat -c %u -- "$1")")" "$(stat -c %04a -- "$1")" "${entry:+, ACL entry $entry}" "${group:+, $group}"
}
# The end of a refusal's remedy.
# shellcheck disable=SC2034 # used by the scripts that source this
unkept_remedy="make that folder so (owned by you or root, no write for group or others, none for other users in its ACL)"
# The end of the line refusing a machine root below such a folder, as
# qxtestpage and qxinstall end theirs (tools/qxinstall/root_owner.cpp):
# --root DIR keeps the root private, but what it runs comes from the
# checkout, so that must be one only the caller can change too.
# shellcheck disable=SC2034 # used by the scripts that source this
root_remedy="move the root with --root DIR below folders only you and root can change, and use a checkout only you can\
 change (the root runs its code), or $unkept_remedy"
