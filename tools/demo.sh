#!/usr/bin/env bash
# Installs what is missing, builds, and prints the built-in test page on a
# printer of the family, PCL or PostScript: a machine root with the package
# installed is made in build/demo-root, and the job written by the printer's
# file port is named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/folder-rule.sh
. tools/folder-rule.sh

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
# The owner's check comes first: it only looks, and another user's root (or
# her link at its name, or the caller's link to her folder) is hers whatever
# the folders above it are.
if owner=$(stat -c %u -- "$root" 2>/dev/null); then
  named=$(realpath -ms -- "$root")
  if [ -L "$root" ] && [ "$owner" = "$rule_me" ]; then
    # The caller's own link, or chain of links, is named by where it leads:
    # the first thing on the way that is not a link of hers.
    at=$named
    for ((hop = 0; hop < 40; hop++)); do
      [ -L "$at" ] && [ "$(stat -c %u -- "$at")" = "$rule_me" ] || break
      target=$(readlink -- "$at")
      [[ $target == /* ]] || target=$(dirname -- "$at")/$target
      at=$(realpath -ms -- "$target")
    done
    owner=$(stat -c %u -- "$at" 2>/dev/null || echo "$owner")
    [ "$owner" = "$rule_me" ] || named="$at (where your link $named leads)"
  fi
  if [ "$owner" != "$rule_me" ]; then
    echo "demo.sh: the machine root $named belongs to $(user_text "$owner"); only its owner can use it;" \
      "give a folder of your own with --root DIR" >&2
    exit 1
  fi
fi
unkept=$(first_unkept_on_way "$root")
if [ -n "$unkept" ]; then
  echo "demo.sh: the machine root $root is below $(unkept_text "$unkept"); move the root with --root DIR" \
    "below folders only you and root can change, or $unkept_remedy" >&2
  exit 1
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
