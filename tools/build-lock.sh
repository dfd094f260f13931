# shellcheck shell=bash
# The lock of a checkout's build/ folder, sourced by every tool that builds
# there (demo.sh, render-ps.sh, gallery.sh), so that two of them at once
# take turns at the build, each in a checkout of its caller's own.
# shellcheck source=tools/folder-rule.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/folder-rule.sh"

# Ends the caller with one line when the checkout TOP is another user's,
# root's run included: its build/ is its owner's (a lock another user may
# not take), and what is built there is code its owner can change. The
# checkout is judged by its real folder, whatever links TOP was reached
# through, and named so. The line names the checkout and its owner, and
# the way on: for root, to run the tool as that owner (tools/install-deps.sh
# run as root); for anyone else, the commands of README.md that make a copy
# of one's own, cloned into ~/qx, or ~/qx2, ~/qx3 ... when that is taken.
# PROGRAM starts the line.
refuse_others_checkout() { # PROGRAM TOP
  local real owner home clone=qx n=1
  real=$(realpath -e -- "$2") || exit 1
  owner=$(stat -c %u -- "$real") || exit 1
  [ "$owner" != "$rule_me" ] || return 0
  if [ "$rule_me" = 0 ]; then
    echo "$1: the checkout $real belongs to $(user_text "$owner"); only its owner can build in it; run it as" \
      "that user, after bash tools/install-deps.sh as root" >&2
    exit 1
  fi
  home=${HOME:-$(getent passwd "$rule_me" | cut -d: -f6)}
  while [ -e "$home/$clone" ] || [ -L "$home/$clone" ]; do
    n=$((n + 1))
    clone=qx$n
  done
  echo "$1: the checkout $real belongs to $(user_text "$owner"); only its owner can build in it; use a copy" \
    "of your own, as README.md shows: git config --global --add safe.directory $real/.git; git clone $real ~/$clone" >&2
  exit 1
}

# Runs the build steps STEP (commands, split at ";" arguments) in turn with
# the lock of the checkout TOP's build/ folder held, making the folder
# (0755 whatever the umask) when missing; a step that fails ends the caller
# with its status. A second tool waits for the first's steps, saying so
# once. The lock is a 0600 file of the caller's, opened without following a
# link or waiting on a FIFO; anything else at its name ends the caller at
# once, as another user who could open it could hold it forever. Perl (of
# Debian's essential perl-base) opens it and runs the steps. PROGRAM starts
# each line it writes.
run_with_build_lock() { # PROGRAM TOP STEP [; STEP ...]
  local program=$1 top=$2
  shift 2
  refuse_others_checkout "$program" "$top"
  (umask 022 && mkdir -p -- "$top/build")
  perl -e '
    use strict;
    use Fcntl qw(:DEFAULT :flock :mode);
    my ($program, $lock) = splice @ARGV, 0, 2;
    sub refuse { print STDERR "$program: cannot lock the build through $lock: @_\n"; exit 1 }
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
    refuse(sprintf "it is a file of yours with mode %04o, not 0600; remove it", $mode & 07777) if ($mode & 07777) != 0600;
    refuse("it is a file of yours with $links names, not one") if $links != 1;
    unless (flock $fh, LOCK_EX | LOCK_NB) {
      print STDERR "$program: another run is building in build/; waiting for it to end\n";
      flock $fh, LOCK_EX or refuse($!);
    }
    # The steps run as children of this process, the lock held until it ends.
    my @step;
    for my $arg (@ARGV, ";") {
      if ($arg ne ";") { push @step, $arg; next }
      system { $step[0] } @step;
      if ($? == -1) { print STDERR "$program: cannot run $step[0]: $!\n"; exit 1 }
      exit($? & 127 ? 128 + ($? & 127) : $? >> 8) if $?;
      @step = ();
    }
  ' "$program" "$top/build/.demo-build.lock" "$@"
}
