#!/usr/bin/env bash
# Installs what is missing, builds, and prints the built-in test page on a
# printer of the family, PCL or PostScript: a machine root with the package
# installed is made in build/demo-root, and the job written by the printer's
# file port is named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
me=$(id -u)
# "user NAME (uid N)", or "uid N" for a uid without a name.
user_text() {
  local name
  name=$(getent passwd "$1" | cut -d: -f1) || true
  echo "${name:+user $name (}uid $1${name:+)}"
}

# Whether group GID holds no user but this one and root: its members are the
# users whose primary group it is and the users it lists. A group unknown
# here holds others.
group_is_ours() {
  local entry members name uid
  entry=$(getent group "$1") || return 1
  members=${entry##*:}
  for name in ${members//,/ }; do
    uid=$(getent passwd "$name" | cut -d: -f3) || return 1
    [ "$uid" = 0 ] || [ "$uid" = "$me" ] || return 1
  done
  ! getent passwd | awk -F: -v gid="$1" -v me="$me" '$4 == gid && $3 != 0 && $3 != me { found = 1 } END { exit !found }'
}

# Whether only this user and root may rename what the folder holds: it is
# theirs, and others, or its group when that holds anyone else, may not
# write it unless the sticky bit keeps them to their own entries.
folder_is_safe() {
  local uid gid mode
  read -r uid gid mode < <(stat -c '%u %g %a' -- "$1")
  mode=$((8#$mode))
  { [ "$uid" = 0 ] || [ "$uid" = "$me" ]; } || return 1
  ((mode & 01000)) && return 0
  ((mode & 0002)) && return 1
  ((mode & 0020)) && ! group_is_ours "$gid" && return 1
  return 0
}

# The path of the first folder on the way to the root (every folder a name
# is looked up in, links followed, the root itself not) that users other
# than this one and root may rename in, or of a link of theirs met on the
# way; nothing when there is none. What is missing ends the way (it is made
# later, 0755), as does a file or a loop of links, which qxtestpage refuses.
unsafe_above() {
  local at rest part next owner target links=0
  at=/
  case $1 in /*) rest=$1 ;; *) rest=$(pwd -P)/$1 ;; esac
  while [ -n "$rest" ]; do
    part=${rest%%/*}
    if [ "$part" = "$rest" ]; then rest=; else rest=${rest#*/}; fi
    case $part in
      "" | .) continue ;;
      ..) at=$(dirname -- "$at"); continue ;;
    esac
    folder_is_safe "$at" || { echo "$at"; return; }
    next=${at%/}/$part
    if [ -L "$next" ]; then
      owner=$(stat -c %u -- "$next")
      { [ "$owner" = 0 ] || [ "$owner" = "$me" ]; } || { echo "$next"; return; }
      links=$((links + 1))
      [ "$links" -le 40 ] || return 0
      target=$(readlink -- "$next")
      case $target in /*) at=/ ;; esac
      rest=$target${rest:+/$rest}
    elif [ -d "$next" ]; then
      at=$next
    else
      return 0
    fi
  done
}

# The root is its owner's alone, below folders only its owner and root can
# change: anything else ends the demo before it installs or builds anything.
root=build/demo-root
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  case ${args[i]} in
    --root) root=${args[i + 1]}; i=$((i + 1)) ;;
    --build | --source | --printer | --pages | --layout | --duplex) i=$((i + 1)) ;;
  esac
done
unsafe=$(unsafe_above "$root")
if [ -n "$unsafe" ]; then
  echo "demo.sh: the machine root $root is below $unsafe (owner $(user_text "$(stat -c %u -- "$unsafe")")," \
    "mode $(stat -c %04a -- "$unsafe")), where users other than you and root may rename what it holds;" \
    "move the root with --root DIR below folders only you and root can change, or make that folder so" \
    "(owned by you or root, no write for group or others, none for other users in its ACL)" >&2
  exit 1
fi
if owner=$(stat -c %u -- "$root" 2>/dev/null); then
  [ -L "$root" ] && [ "$owner" = "$me" ] && owner=$(stat -L -c %u -- "$root" 2>/dev/null || echo "$owner")
  if [ "$owner" != "$me" ]; then
    echo "demo.sh: the machine root $(realpath -ms -- "$root") belongs to $(user_text "$owner");" \
      "only its owner can use it" >&2
    exit 1
  fi
fi
bash tools/install-deps.sh

# One run builds at a time: a second waits for the first's build, saying so
# once, and then takes its turn on the root through qxtestpage. The lock is a
# 0600 file of the caller's, opened without following a link or waiting on a
# FIFO; anything else at its name ends the demo at once, as another user who
# could open it could hold it forever. Perl (of Debian's essential perl-base)
# opens it, and runs the build steps, split at ";", with the lock held.
(umask 022 && mkdir -p build)
lock=$PWD/build/.demo-build.lock
perl -e '
  use strict;
  use Fcntl qw(:DEFAULT :flock :mode);
  my $lock = shift;
  sub refuse { print STDERR "demo.sh: cannot lock the build through $lock: @_\n"; exit 1 }
  my $flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
  my ($fh, $made);
  until ($fh) {
    $made = sysopen($fh, $lock, $flags | O_CREAT | O_EXCL, 0600);
    last if $made;
    refuse("it is a symbolic link") if $!{ELOOP};
    refuse($!) unless $!{EEXIST};
    sysopen($fh, $lock, $flags) or $!{ENOENT} or refuse($!{ELOOP} ? "it is a symbolic link" : $!);
  }
  chmod 0600, $fh or refuse($!) if $made;
  my @st = stat $fh or refuse($!);
  my ($mode, $links, $uid) = @st[2, 3, 4];
  refuse("it is a FIFO") if S_ISFIFO($mode);
  refuse("it is a folder") if S_ISDIR($mode);
  refuse("it is not a regular file") unless S_ISREG($mode);
  if ($uid != $>) {
    my $name = getpwuid $uid;
    refuse("it is a file of " . (defined $name ? "user $name (uid $uid)" : "uid $uid"));
  }
  refuse(sprintf "it is a file of yours with mode %04o, not 0600", $mode & 07777) if ($mode & 07777) != 0600;
  refuse("it is a file of yours with $links names, not one") if $links != 1;
  unless (flock $fh, LOCK_EX | LOCK_NB) {
    print STDERR "demo.sh: another run is building in build/; waiting for it to end\n";
    flock $fh, LOCK_EX or refuse($!);
  }
  # The steps run as children of this process, the lock held until it ends.
  my @step;
  for my $arg (@ARGV, ";") {
    if ($arg ne ";") { push @step, $arg; next }
    system { $step[0] } @step;
    if ($? == -1) { print STDERR "demo.sh: cannot run $step[0]: $!\n"; exit 1 }
    exit($? & 127 ? 128 + ($? & 127) : $? >> 8) if $?;
    @step = ();
  }
' "$lock" \
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \; \
  cmake --build build -j "$(nproc)" --target qx_main_job
build/bin/qxtestpage --root build/demo-root "$@"
