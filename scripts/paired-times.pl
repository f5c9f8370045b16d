#!/usr/bin/env perl
# scripts/paired-times.pl [--after SHELL-COMMAND] ROUNDS NAME=COMMAND...
#
# Runs the commands one after the other, ROUNDS times over, so that a change
# in the machine's load falls on all of them alike; every other round takes
# them in the reverse order. Each run is a plain fork and exec (no shell),
# with standard input from /dev/null and both outputs thrown away.
#
# A COMMAND is a word list split at blanks: leading words VAR=VALUE set
# variables of the child's environment, a word "<FILE" takes standard input
# from FILE, and "{n}" stands for the number of the round (0 for the warm-up
# run). --after names a shell command (with "{n}" too) run untimed after
# every round, to clean up what the round made.
#
# Prints one line per command, "NAME median SECONDS", and for every command
# after the first the median of its per-round ratio to the first. A command
# that fails ends the script.
use strict;
use warnings;
use POSIX qw(_exit);
use Time::HiRes qw(time);

my $after;
($after = $ARGV[1], splice @ARGV, 0, 2) if @ARGV && $ARGV[0] eq '--after';
my ($rounds, @entries) = @ARGV;
die "usage: paired-times.pl ROUNDS NAME=COMMAND...\n" unless $rounds && @entries;
my (@names, @cmds);
for my $entry (@entries) {
  my ($name, $cmd) = split /=/, $entry, 2;
  push @names, $name;
  push @cmds, [split ' ', $cmd];
}

sub run_once {
  my ($cmd, $n) = @_;
  my @argv = map { s/\{n\}/$n/gr } @$cmd;
  my $in = '/dev/null';
  my %env;
  while (@argv && $argv[0] =~ /^(\w+)=(.*)$/) { $env{$1} = $2; shift @argv; }
  @argv = grep { /^<(.*)/ ? ($in = $1, 0) : 1 } @argv;
  my $t0 = time;
  my $pid = fork // die "fork: $!\n";
  if ($pid == 0) {
    $ENV{$_} = $env{$_} for keys %env;
    open STDIN, '<', $in or _exit(126);
    open STDOUT, '>', '/dev/null' or _exit(126);
    open STDERR, '>', '/dev/null' or _exit(126);
    exec { $argv[0] } @argv or _exit(127);
  }
  waitpid($pid, 0);
  my $t = time - $t0;
  die "$argv[0] @argv[1..$#argv]: exit status " . ($? >> 8) . "\n" if $?;
  return $t;
}

sub median {
  my @s = sort { $a <=> $b } @_;
  my $n = @s;
  return $n % 2 ? $s[$n / 2] : ($s[$n / 2 - 1] + $s[$n / 2]) / 2;
}

sub after_round {
  return unless defined $after;
  system('/bin/sh', '-c', $after =~ s/\{n\}/$_[0]/gr) == 0 or die "$after: failed\n";
}

run_once($_, 0) for @cmds;  # warm the caches once
after_round(0);
my @times = map { [] } @cmds;
for my $n (1 .. $rounds) {
  # Every other round runs the commands in the reverse order, so that what
  # one run leaves to the system (dirty pages, caches) falls on each alike.
  my @order = $n % 2 ? (0 .. $#cmds) : reverse(0 .. $#cmds);
  $times[$_][$n - 1] = run_once($cmds[$_], $n) for @order;
  after_round($n);
}
for my $i (0 .. $#cmds) {
  my $line = sprintf "%-10s median %.4fs", $names[$i], median(@{$times[$i]});
  if ($i) {
    my @ratios = map { $times[$i][$_] / $times[0][$_] } 0 .. $rounds - 1;
    $line .= sprintf ", ratio to %s %.2f", $names[0], median(@ratios);
  }
  print "$line\n";
}
