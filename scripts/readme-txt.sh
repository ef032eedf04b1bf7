#!/usr/bin/env bash
# Prints README.txt for the release archive, cut from README.md so the text is written once:
# the opening description, "Download and install" and "Parameters" (the parameter guide and the
# debris materials), as plain text. The parameter table becomes one entry per parameter.
#   scripts/readme-txt.sh README.md VERSION
set -euo pipefail
readme=${1:?usage: $0 README.md VERSION}
version=${2:?usage: $0 README.md VERSION}

awk -v version="$version" '
  function plain(text) {
    gsub(/\*\*/, "", text)
    gsub(/`/, "", text)
    return text
  }
  # Words of `text` in lines of at most 78 characters, each starting with `indent`.
  function wrap(text, indent,    words, n, k, line) {
    n = split(text, words, / +/)
    line = indent
    for (k = 1; k <= n; k++) {
      if (words[k] == "") continue
      if (line != indent && length(line) + 1 + length(words[k]) > 78) {
        print line
        line = indent
      }
      line = (line == indent) ? indent words[k] : line " " words[k]
    }
    if (line != indent) print line
  }
  function heading(text,    rule) {
    print ""
    print text
    rule = text
    gsub(/./, "-", rule)
    print rule
  }
  BEGIN {
    title = "Zel_TesseraMosaic " version
    print title
    gsub(/./, "=", title)
    print title
  }
  /^## / {
    section = substr($0, 4)
    keep = (section == "Download and install" || section == "Parameters")
    if (keep) heading(section)
    next
  }
  /^An FFGL 2.1 video effect/ && section == "" { intro = 1 }
  intro {
    if ($0 == "") { intro = 0; next }
    if (!introStarted) { print ""; introStarted = 1 }
    print plain($0)
    next
  }
  !keep { next }
  # Pictures, their captions and the notes on how they were made stay in README.md.
  inComment { if ($0 ~ /-->/) inComment = 0; next }
  /^<!--/ { if ($0 !~ /-->/) inComment = 1; next }
  /^!\[/ { next }
  /^\*[^*].*/ { caption = ($0 !~ /\*$/); next }
  caption { if ($0 ~ /\*$/) caption = 0; next }
  /^### / { print ""; print substr($0, 5); next }
  /^\|---/ { next }
  /^\| Group \|/ { next }
  /^\| / {
    n = split($0, cells, / *\| */)
    # cells: "", group, name, range, default, description, ""
    print ""
    print plain(cells[3]) " (" cells[2] ")"
    wrap("Range: " plain(cells[4]) "; default: " plain(cells[5]), "  ")
    wrap(plain(cells[6]), "  ")
    next
  }
  { print plain($0) }
' "$readme" | cat -s
