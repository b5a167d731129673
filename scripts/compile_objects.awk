# Reads a build's compile_commands.json and prints "object source" for each
# source under the checkout (awk -v root=<checkout>): the object the build
# wrote (its "output", or the -o of its command, made absolute from its
# "directory") and the source's path relative to the checkout. The floors'
# and the saves' checks of the built objects both start from it.
function value(line) { sub(/^[^:]*: *"/, "", line); sub(/",? *$/, "", line); return line }
/^[ \t]*"directory":/ { dir = value($0) }
/^[ \t]*"command":/   { command = value($0) }
/^[ \t]*"output":/    { output = value($0) }
/^[ \t]*"file":/      { file = value($0) }
/^[ \t]*}/ {
  object = output
  if (object == "" && match(command, / -o [^ ]+/)) object = substr(command, RSTART + 4, RLENGTH - 4)
  if (object != "" && substr(object, 1, 1) != "/") object = dir "/" object
  if (object != "" && index(file, root "/") == 1) print object, substr(file, length(root) + 2)
  dir = command = output = file = ""
}
