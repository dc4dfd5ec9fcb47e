# The rules of check_layers.sh, which feeds this its table and the lines it
# reads:
#   table LAYER USES...               a line of the table
#   include FILE:LINE:#include "..."  an include line of a source or test
#   cmake FILE LINE TEXT              a line of a CMakeLists.txt, comments away
function exists(path,  line, found) {
  found = (getline line < path) >= 0
  close(path)
  return found
}
function has(list, word) { return index(" " list " ", " " word " ") > 0 }
function first(path,  i) { i = index(path, "/"); return i ? substr(path, 1, i - 1) : path }
# The layer of a path under the source root (or under tests/).
function source_layer(path) {
  if (path ~ /^runtime\/win32\//) return "runtime/win32"
  return first(path)
}
function support_layer(rest,  d) {
  d = first(rest)
  if (index(rest, "/") && (("support/" d) in row)) return "support/" d
  return "support"
}
# The layer of an included path, "" when it names no layer (a system or
# third-party header, or a file of the own folder).
function include_layer(inc,  l) {
  if (inc ~ /^tests\/support\//) return support_layer(substr(inc, 15))
  if (inc ~ /^tests\//) inc = substr(inc, 7)
  if (!index(inc, "/")) return ""
  l = source_layer(inc)
  return (l in row) ? l : ""
}
# A header in a layer's line (a word ending in ".h") is the only file of
# its layer that the layer may include; it may link that layer. True when
# the list names such a header of layer `to`.
function through_header(list, to,  n, w, i) {
  n = split(list, w, " ")
  for (i = 1; i <= n; ++i)
    if (w[i] ~ /\.h$/ && source_layer(w[i]) == to) return 1
  return 0
}
# Tests may also use every fixture, and a test program the libraries of
# the subfolders of its folder (runtime_tests holds the tests of runtime/win32).
# inc is the included path, empty for a link.
function allowed(from, to, test, inc) {
  if (to == "include") return 1
  if (from == to || row[from] == "*" || has(row[from], to)) return 1
  if (inc == "" ? through_header(row[from], to) : has(row[from], inc)) return 1
  return test && (to ~ /^support(\/|$)/ || index(to, from "/") == 1)
}
function complain(file, line, from, to, what) {
  printf "%s:%s: %s %s of layer %s, which %s may not use (%s may use: %s)\n", file, line, from, what, to, from, from,
         row[from] == "" ? "nothing" : row[from]
  bad++
}
# The layer of a CMake target: the libraries zel_<layer>, the fixtures, the
# deliverables and the test programs <folder>_tests; "" for the rest
# (system libraries, GoogleTest, variables).
function target_layer(name,  base) {
  if (name == "zel_runtime_output") return "runtime/win32"
  if (name == "zel_test_support") return "support"
  if (name ~ /^zel_test_support_/) return "support/" substr(name, 18)
  if (name == "zel_encode_example" || name == "encode_example_tests") return "tools"
  if (name == "vexomake") return "encoder"
  if (name == "vexoplay") return "player"
  if (name == "zelvideo" || name == "frontend_ui_tests" || name == "tool_dialogs_tests") return "frontend"
  if (name == "zelutil") return "zelutil"
  if (name == "gfile_open_child") return "media"
  if (name ~ /^zel_/) { base = substr(name, 5); return (base in row) ? base : "" }
  if (name ~ /_tests$/) { base = substr(name, 1, length(name) - 6); return (base in row) ? base : "" }
  return ""
}
function is_test_target(name) { return name ~ /_tests$/ || name == "gfile_open_child" }
# What linking `name` brings in: the programs that import from zelutil.dll
# get the utility core from it.
function link_layer(name) {
  if (name == "zelutil") return "util"
  return target_layer(name)
}
function check_link(file,  i, from, to, target, skip) {
  target = tok[1]
  if (command == "zel_layer_tests") target = target "_tests"
  from = target_layer(target)
  if (from == "") { unknown(file, tokline[1], target); return }
  skip = 0
  for (i = 2; i <= ntok; ++i) {
    # Keywords: what follows ...DEPENDS is built first, not linked.
    if (tok[i] ~ /^[A-Z][A-Z0-9_]*$/) { skip = tok[i] ~ /DEPENDS$/; continue }
    if (skip) continue
    to = link_layer(tok[i])
    if (to == "") unknown(file, tokline[i], tok[i])
    else if (!allowed(from, to, is_test_target(target), ""))
      complain(file, tokline[i], from, to, "links " tok[i] " (" target ")")
  }
}
# A library of ours must have its line in the table.
function unknown(file, line, name) {
  if (name !~ /^zel_/) return
  printf "%s:%s: %s is in no layer of the table\n", file, line, name
  unnamed++
}

$1 == "table" { name = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); row[name] = $0; next }

$1 == "include" {
  rec = substr($0, 9)
  split(rec, part, ":"); file = part[1]; line = part[2]
  inc = rec; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
  test = 0
  if (file ~ /^tests\/support\//) from = support_layer(substr(file, 15))
  else if (file ~ /^tests\//) { from = source_layer(substr(file, 7)); test = 1 }
  else from = source_layer(file)
  if (!(from in row)) { printf "%s: no layer for its folder (%s)\n", file, from; bad++; next }
  to = include_layer(inc)
  # The public headers name each other from include/.
  if (from == "include" && exists("include/" inc)) to = "include"
  if (to != "" && !allowed(from, to, test, inc)) complain(file, line, from, to, "includes \"" inc "\"")
  next
}

# CMake: the target_link_libraries commands and the test programs of
# zel_test_program and zel_layer_tests (tests/CMakeLists.txt), read across
# lines; each word after the first is a library (sources, options and
# variables name no layer).
$1 == "cmake" {
  file = $2; line = $3
  text = $0; sub(/^cmake [^ ]+ [0-9]+ ?/, "", text)
  if (!open) {
    if (match(text, /(^|[^A-Za-z0-9_])(target_link_libraries|zel_test_program|zel_layer_tests) *\(/)) {
      command = substr(text, RSTART, RLENGTH); sub(/^[^a-z]/, "", command); sub(/ *\($/, "", command)
      text = substr(text, RSTART + RLENGTH)
      open = 1; ntok = 0
    } else next
  }
  n = split(text, word, /[ \t]+/)
  for (i = 1; i <= n && open; ++i) {
    w = word[i]
    if (w == "") continue
    closing = index(w, ")")
    if (closing) { w = substr(w, 1, closing - 1); open = 0 }
    if (w != "") { tok[++ntok] = w; tokline[ntok] = line }
  }
  if (!open) check_link(file)
  next
}

END {
  if (bad) printf "dependencies that point up or sideways: %d\n", bad
  if (unnamed) printf "libraries in no layer: %d\n", unnamed
  if (bad || unnamed) exit 1
  print "layers: every include and link points down"
}
