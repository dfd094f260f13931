# shellcheck shell=bash
# The rule for the folders on the way to a path, sourced by demo.sh and
# render-ps.sh: nobody but root and the caller may rename what they hold, so
# that the path leads where the caller's checks found it leading.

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
# group. A group unknown here, or a listed name without a user, holds others.
group_holds_only_us() {
  local entry name user uid names status=0
  entry=$(getent group "$1") || return 1
  IFS=, read -r -a names <<<"${entry##*:}"
  for name in "${names[@]}"; do
    user=$(getent passwd "$name") || return 1
    [ "${user%%:*}" = "$name" ] || return 1
    uid=$(cut -d: -f3 <<<"$user")
    [ "$uid" = 0 ] || [ "$uid" = "$rule_me" ] || return 1
  done
  # 0 when another user has it as primary group, 1 when none, 2 when the
  # file cannot be read.
  awk -F: -v gid="$1" -v me="$rule_me" '$4 == gid && $3 != 0 && $3 != me { other = 1 } END { exit other ? 0 : 1 }' \
    /etc/passwd 2>/dev/null || status=$?
  [ "$status" = 1 ]
}

# Whether the access ACL of folder DIR (of mode MODE, a number) lets no
# other user, and no group holding others, write in it: a named entry
# writes only where the mask lets it.
acl_is_ours() { # DIR MODE
  local acl tag id perms mask=rwx users=() groups=()
  if ! command -v getfacl >/dev/null; then
    # Without getfacl (demo.sh looks before it installs anything), a folder
    # that has an ACL (a "+" after the mode in ls) whose mask allows write
    # (the mode's group write bit) counts as written by others.
    [[ $(ls -ld -- "$1") == ??????????+* ]] && (($2 & 0020)) && return 1
    return 0
  fi
  acl=$(getfacl -acnpE -- "$1" 2>/dev/null) || return 1
  while IFS=: read -r tag id perms; do
    case $tag in
      mask) mask=$perms ;;
      user) [ -n "$id" ] && [[ $perms == *w* ]] && users+=("$id") ;;
      group) [ -n "$id" ] && [[ $perms == *w* ]] && groups+=("$id") ;;
    esac
  done <<<"$acl"
  [[ $mask == *w* ]] || return 0
  for id in "${users[@]}"; do
    [ "$id" = 0 ] || [ "$id" = "$rule_me" ] || return 1
  done
  for id in "${groups[@]}"; do
    group_holds_only_us "$id" || return 1
  done
  return 0
}

# Whether only the caller and root may rename what folder DIR holds: it is
# ours, and then the sticky bit keeps others to their own entries, or
# neither others, nor its group when that holds anyone else, nor another
# user or such a group in its ACL may write in it.
folder_is_kept() {
  local stated uid gid mode
  stated=$(stat -c '%u %g %a' -- "$1") || return 1
  read -r uid gid mode <<<"$stated"
  mode=$((8#$mode))
  owner_is_ours "$uid" || return 1
  ((mode & 01000)) && return 0
  ((mode & 0002)) && return 1
  ((mode & 0020)) && ! group_holds_only_us "$gid" && return 1
  acl_is_ours "$1" "$mode"
}

# Prints the first folder on the way to PATH (every folder a name of it is
# looked up in, from /, links followed) that is not kept from others, or
# the first link met on the way that is not ours; nothing when there is
# none. A link at PATH's last name is left to its owner's check, its target
# walked. Past a missing name the path is taken as written: the names after
# it are missing too, and a ".." takes the last missing one back off, so
# what a ".." comes back to is walked, never passed unseen. A file on the
# way, or a loop of links, ends the walk: the program's own steps report it.
first_unkept_on_way() {
  local at=/ rest part next owner target links=0 missing=0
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
    [ -e "$at" ] || return 0
    folder_is_kept "$at" || {
      echo "$at"
      return 0
    }
    next=${at%/}/$part
    if [ -L "$next" ]; then
      if [ -n "${rest//\//}" ]; then
        owner=$(stat -c %u -- "$next") || return 0
        owner_is_ours "$owner" || {
          echo "$next"
          return 0
        }
      fi
      links=$((links + 1))
      [ "$links" -le 40 ] || return 0
      target=$(readlink -- "$next") && [ -n "$target" ] || return 0
      case $target in /*) at=/ ;; esac
      rest=$target/$rest
    elif [ -d "$next" ]; then
      at=$next
    elif [ -e "$next" ]; then
      return 0
    else
      missing=1
    fi
  done
}

# "FOLDER (owner USER, mode MODE), where ...": what a refusal says of a
# folder or link first_unkept_on_way printed.
unkept_text() {
  echo "$1 (owner $(user_text "$(stat -c %u -- "$1")"), mode $(stat -c %04a -- "$1")), where users other than" \
    "you and root may rename what it holds"
}
# The end of a refusal's remedy.
# shellcheck disable=SC2034 # used by the scripts that source this
unkept_remedy="make that folder so (owned by you or root, no write for group or others, none for other users in its ACL)"
