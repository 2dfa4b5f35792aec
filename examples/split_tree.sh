#!/bin/sh
# Cuts the statements that zeth2pas wrote into parts small enough for one fpc
# procedure each, and writes the Pascal unit that runs them in order.
#
#   split_tree.sh [-n STATEMENTS] [-u UNITS] TREE_INC UNIT_FILE
#
# UNIT_FILE (say build/outlinetree.pas) gets a unit named after the file,
# without .pas, that exports one procedure, BuildAll; the parts go beside it
# as outlinetree_1.inc, outlinetree_2.inc, ... Each part holds at most
# STATEMENTS statements (default 20000; fpc 3.2.2 rejects a procedure of
# about 32,700) and is included by a procedure of its own, BuildPart1 in
# unit outlinetree_1 (outlinetree_1.pas), and so on. BuildAll calls them in
# order. UNITS (default NodeTree) is the uses clause of the part units: the
# unit that declares Node, NodeStack, NSP and the node type. They must be
# global, so that each part goes on where the one before stopped.
#
# A part ends only after a CR LF: a long node text spans several lines,
# joined by bare LFs inside its literal, and is never cut. The unit has no
# {$codepage} directive: compiled on its own, without -FcUTF8, it keeps
# every byte of a literal even where a break falls inside a UTF-8 character.
set -eu

usage() {
  echo "usage: split_tree.sh [-n STATEMENTS] [-u UNITS] TREE_INC UNIT_FILE" >&2
  exit 2
}

die() {
  echo "split_tree.sh: $*" >&2
  exit 1
}

per=20000
uses=NodeTree
while getopts n:u: option; do
  case $option in
    n) per=$OPTARG ;;
    u) uses=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || usage
tree=$1
unit_file=$2

case $per in
  '' | *[!0-9]* | 0*) die "-n wants a whole number of statements above 0, not '$per'" ;;
esac
case $unit_file in
  *.pas) ;;
  *) die "the unit file's name must end in .pas: $unit_file" ;;
esac
unit=$(basename "$unit_file" .pas)
case $unit in
  [A-Za-z_]*) ;;
  *) die "'$unit' cannot name a Pascal unit" ;;
esac
case $unit in
  *[!A-Za-z0-9_]*) die "'$unit' cannot name a Pascal unit" ;;
esac
[ -r "$tree" ] || die "cannot read $tree"
dir=$(dirname "$unit_file")

# Lines are read at LF: a line that ends in CR ends a statement, any other is
# a piece of a long literal that the next line continues. Every statement
# ends in ";" and every piece in "' + ", so a checkout that changed the line
# ends either way shows, and is refused before any file is written: cut at
# such a line, a part would end inside a literal or run two statements into
# one.
export LC_ALL=C
awk -v tree="$tree" '
  function refuse(why) {
    print "split_tree.sh: " tree ", line " NR ": " why > "/dev/stderr"
    refused = 1
    exit 1
  }
  /\r$/ && !/;\r$/ {
    refuse("a literal is broken by CR LF instead of a bare LF: its bare LFs were changed " \
      "to CR LF (as a checkout with core.autocrlf does on Windows)")
  }
  !/\r$/ && !/\047 \+ $/ {
    refuse("a statement ends in a bare LF: its CR LFs were changed to LFs (as a checkout " \
      "that converts line ends does), or it was cut short")
  }
  { last = $0 }
  END {
    if (refused) exit 1
    if (NR > 0 && last !~ /\r$/) {
      print "split_tree.sh: " tree " does not end with CR LF: it was cut short inside a " \
        "literal" > "/dev/stderr"
      exit 1
    }
  }' "$tree" || exit 1

awk -v per="$per" -v dir="$dir" -v unit="$unit" -v uses="$uses" '
  BEGIN { parts = 0; in_part = per }
  {
    if (in_part == per) {
      if (parts > 0) close(file)
      file = dir "/" unit "_" ++parts ".inc"
      printf "" > file
      in_part = 0
    }
    print > file
    if (/\r$/) in_part++
  }
  END {
    if (parts > 0) close(file)
    # A unit for each part: fpc fails with an internal error on one unit of
    # some 500,000 statements, however they are cut into procedures.
    for (i = 1; i <= parts; i++) {
      out = dir "/" unit "_" i ".pas"
      print "{ Written by split_tree.sh: part " i " of " parts " of the statements that zeth2pas wrote. }" > out
      print "unit " unit "_" i ";\n\n{$mode objfpc}{$H+}\n\ninterface\n" > out
      print "procedure BuildPart" i ";\n\nimplementation\n\nuses\n  " uses ";\n" > out
      print "procedure BuildPart" i ";\nbegin\n  {$I " unit "_" i ".inc}\nend;\n\nend." > out
      close(out)
    }
    out = dir "/" unit ".pas"
    print "{ Written by split_tree.sh: the statements that zeth2pas wrote, in " \
      parts " part(s) of at most " per ", each in a unit and procedure of its own. }" > out
    print "unit " unit ";\n\n{$mode objfpc}{$H+}\n\ninterface\n" > out
    print "{ Adds the tree under the node that Node refers to. }" > out
    print "procedure BuildAll;\n\nimplementation\n" > out
    if (parts > 0) {
      print "uses" > out
      for (i = 1; i <= parts; i++) print "  " unit "_" i (i < parts ? "," : ";") > out
      print "" > out
    }
    print "procedure BuildAll;\nbegin" > out
    for (i = 1; i <= parts; i++) print "  BuildPart" i ";" > out
    print "end;\n\nend." > out
  }' "$tree"
