# awk -f cmake/unity-clashes.awk FILE...
#
# The files are one unity batch of a library or test program
# (cmake/Torvane.cmake, torvane_unity). In the order given, each file stays
# in the batch unless it clashes with a file that stayed; for each file that
# must leave (and compile on its own) it prints
#
#   FILE<TAB>NAME<TAB>OTHER
#
# NAME being a name that both declare at namespace scope with a meaning of
# their own (a helper, a constant, a type, a test; a macro or an alias with
# another definition), and OTHER the file that stayed ("?" for both when
# FILE could not be read, which makes it leave too). A batch is one
# translation unit: two such declarations there are a redefinition, an
# ambiguity, or worse, a silent overload of one by the other.
#
# What it reads: the file without comments, string and character literals
# (raw strings included) and preprocessor lines; namespaces and the braces of
# everything else. At namespace scope it takes the name of every
# declaration, except functions with external linkage (declared in a header,
# defined once: overloads of them are safe), out-of-class definitions,
# forward declarations, using-directives and template specialisations. The
# name is qualified by the named namespaces around it, so helpers of
# different namespaces never clash. Aliases and macros clash only when their
# definitions differ, using-declarations only with other kinds of
# declaration. It errs on the side of a clash: a file it reports needlessly
# only compiles on its own.

function reset_file() {
  depth = 0; odepth = 0; pd = 0; pbd = 0; stmt = ""; post_body = 0
  incomment = 0; inraw = ""; rawon = 0; ppcont = 0; enum_body = 0; enum_text = ""
  anon = 0; broken = 0
}

function finish_file() {
  if (cur == "") return
  if (depth != 0 || odepth != 0 || pd != 0 || incomment || rawon) broken = 1
  if (broken) unparsed[cur] = 1
}

function norm(s) {
  gsub(/[ \t\r\n]+/, " ", s)
  sub(/^ /, "", s); sub(/ $/, "", s)
  gsub(/:: /, "::", s)
  return s
}

function path() {
  p = ""
  for (i = 1; i <= depth; i++) if (nsname[i] != "") p = p nsname[i] "::"
  return p
}

# Records NAME for the current file: kind "s" (strict: any second file
# clashes) or a definition text (soft: a second file clashes if its
# definition differs).
function record(name, sig,   key) {
  if (name == "") return
  key = path() name
  if ((key, cur) in seen) return
  seen[key, cur] = 1
  files[key] = files[key] SUBSEP cur
  if (sig != "s") {
    # "::x::Y" and "x::Y" name the same.
    gsub(/ ::/, " ", sig); gsub(/^::/, "", sig); gsub(/<::/, "<", sig); gsub(/\(::/, "(", sig)
    gsub(/,::/, ",", sig); gsub(/=::/, "=", sig); gsub(/typename /, "", sig)
  }
  sigs[key, cur] = sig
}

function strip_template(s,   i, c, level) {
  while (s ~ /^template ?</) {
    level = 0
    for (i = index(s, "<"); i <= length(s); i++) {
      c = substr(s, i, 1)
      if (c == "<") level++
      else if (c == ">" && --level == 0) break
    }
    if (substr(s, 1, i) ~ /^template ?< ?>$/) return ""   # a specialisation
    s = substr(s, i + 1); sub(/^ /, "", s)
  }
  return s
}

function last_ident(s) {
  if (match(s, /[A-Za-z_][A-Za-z0-9_]*$/)) return substr(s, RSTART)
  return ""
}

# The first two arguments of a macro call "NAME(a, b, ...".
function macro_args(s,   a) {
  a = substr(s, index(s, "(") + 1)
  gsub(/[ )]/, "", a)
  split(a, parts, ",")
  return parts[1] "." parts[2]
}

# A declaration at namespace scope, S its text up to the "{" (HOW "body")
# or the ";" (HOW "semi") that ends it.
function declare(s, how,   pre, name, i, kind, local) {
  s = norm(s)
  gsub(/\[\[[^]]*\]\] ?/, "", s)
  gsub(/alignas ?\([^)]*\) ?/, "", s)
  s = strip_template(s)
  if (s == "" || s ~ /^(using namespace |static_assert|friend |extern |template )/) return
  if (s ~ /^using [A-Za-z_][A-Za-z0-9_]* ?=/) { name = s; sub(/^using /, "", name); sub(/ ?=.*/, "", name); record(name, s); return }
  # Two using-declarations of one name go together (the headers often give
  # an entity several paths: "x::json", "nlohmann::json").
  if (s ~ /^using /) { record(last_ident(s), "using"); return }
  if (s ~ /^namespace [A-Za-z_][A-Za-z0-9_]* ?=/) { name = s; sub(/^namespace /, "", name); sub(/ ?=.*/, "", name); record(name, s); return }
  if (s ~ /^typedef /) { t = s; sub(/\[.*$/, "", t); sub(/\).*$/, "", t); record(last_ident(t), s); return }
  if (s ~ /^(class|struct|union|enum)( |$)/) {
    t = s
    sub(/^enum (class|struct) /, "enum ", t)
    if (how == "body" && t ~ /^enum( [A-Za-z_][A-Za-z0-9_]*)?( ?:.*)?$/ && s !~ /^enum (class|struct) /) enum_body = 1
    sub(/^(class|struct|union|enum) /, "", t)
    if (how == "semi" && t ~ /^[A-Za-z_][A-Za-z0-9_:]*$/) return           # a forward declaration
    if (how == "body" || t ~ /^[A-Za-z_][A-Za-z0-9_]*( final)? ?[:{]/) {
      name = t; sub(/[^A-Za-z0-9_].*$/, "", name)
      if (name ~ /^(final)$/) name = ""
      if (t ~ /^[A-Za-z_][A-Za-z0-9_]* ?</) return                        # a partial specialisation
      record(name, "s")
      return
    }
    # "struct X kVar ..." declares a variable: read on.
  }
  local = anon || s ~ /(^| )static /
  i = index(s, "(")
  pre = i ? substr(s, 1, i - 1) : s
  if (i && pre !~ /=/) {
    sub(/ $/, "", pre)
    if (pre ~ /operator/) { if (local) record("operator " s, "s"); return }
    name = last_ident(pre)
    if (name == "") return
    if (substr(pre, 1, length(pre) - length(name)) ~ /::$/) return   # defines a member or a qualified name
    if (name ~ /^[A-Z][A-Z0-9_]*$/) {
      if (name ~ /^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|TYPED_TEST_SUITE|TYPED_TEST_SUITE_P|REGISTER_TYPED_TEST_SUITE_P)$/) record("test " macro_args(s), "s")
      else if (name ~ /^INSTANTIATE_/) record("instantiate " macro_args(s), "s")
      else if (name ~ /^(MATCHER|ACTION)/) { split(macro_args(s), parts, "."); record(parts[1], "s") }
      else if (local) record(name, "s")
      return
    }
    if (local) record(name, "s")
    return
  }
  # A variable: its name ends the text before "=", "{", "[" or "(".
  t = s
  sub(/ ?[=[({].*$/, "", t)
  record(last_ident(t), "s")
}

function open_brace(   s) {
  s = norm(stmt)
  stmt = ""
  if (s ~ /^(inline )?namespace$/) { depth++; nsname[depth] = ""; nsanon[depth] = 1; anon++; return }
  if (s ~ /^(inline )?namespace [A-Za-z_][A-Za-z0-9_:]*$/) {
    depth++; nsname[depth] = substr(s, index(s, "namespace ") + 10); nsanon[depth] = 0; return
  }
  if (s ~ /^extern ""$/) { depth++; nsname[depth] = ""; nsanon[depth] = 0; return }
  enum_body = 0; enum_text = ""
  declare(s, "body")
  # A function's body ends its declaration; a class's, an enumeration's or
  # an initialiser's is followed by the rest of it, up to a ";".
  post_body = !(s ~ /\)( ?(const|noexcept|override|final|->[^=]*))* ?$/ && s !~ /=/ && s !~ /^(class|struct|union|enum)( |$)/)
  odepth = 1
}

function close_body(   n, k, piece) {
  if (enum_body) {
    n = split(enum_text, pieces, ",")
    for (k = 1; k <= n; k++) {
      piece = norm(pieces[k])
      if (match(piece, /^[A-Za-z_][A-Za-z0-9_]*/)) record(substr(piece, 1, RLENGTH), "s")
    }
    enum_body = 0
  }
}

# The code of one line, without comments and literals.
function clean(line,   out, tok, i, prev) {
  out = ""
  while (line != "") {
    if (incomment) {
      i = index(line, "*/")
      if (!i) return out
      line = substr(line, i + 2); incomment = 0; out = out " "
      continue
    }
    if (rawon) {
      i = index(line, ")" inraw "\"")
      if (!i) return out
      line = substr(line, i + length(inraw) + 2); inraw = ""; rawon = 0; out = out "\"\""
      continue
    }
    if (!match(line, /\/\/|\/\*|R"|"|'/)) return out line
    out = out substr(line, 1, RSTART - 1)
    tok = substr(line, RSTART, RLENGTH)
    line = substr(line, RSTART + RLENGTH)
    prev = substr(out, length(out), 1)
    if (tok == "//") return out
    if (tok == "/*") { incomment = 1; continue }
    if (tok == "R\"") {
      if (prev ~ /[A-Za-z0-9_]/ && out !~ /(^|[^A-Za-z0-9_])(u8|u|U|L)$/) { out = out "R"; line = "\"" line; continue }
      i = index(line, "(")
      if (!i) { broken = 1; return out }
      inraw = substr(line, 1, i - 1); rawon = 1; line = substr(line, i + 1)
      continue
    }
    if (tok == "'" && prev ~ /[0-9A-Fa-f]/) continue                   # a digit separator
    # A string or character literal, to its closing quote.
    while (1) {
      if (!match(line, /\\.|["']/)) { broken = 1; return out }
      if (substr(line, RSTART, 1) == tok) { line = substr(line, RSTART + 1); break }
      line = substr(line, RSTART + RLENGTH)
    }
    out = out tok tok
  }
  return out
}

FNR == 1 { finish_file(); cur = FILENAME; reset_file(); order[++nfiles] = cur }

{
  line = $0
  if (ppcont) { ppcont = line ~ /\\$/; next }
  if (!incomment && !rawon && line ~ /^[ \t]*#/) {
    ppcont = line ~ /\\$/
    d = line; sub(/^[ \t]*#[ \t]*/, "", d)
    if (d ~ /^define[ \t]/) {
      sub(/^define[ \t]+/, "", d)
      m = d; sub(/[^A-Za-z0-9_].*$/, "", m)
      macros[cur, m] = norm(d)
    } else if (d ~ /^undef[ \t]/) {
      sub(/^undef[ \t]+/, "", d); sub(/[^A-Za-z0-9_].*$/, "", d)
      delete macros[cur, d]
    }
    next
  }
  code = clean(line)
  while (code != "") {
    if (!match(code, /[{};()]/)) { if (odepth) { if (enum_body && odepth == 1) enum_text = enum_text " " code } else stmt = stmt " " code; break }
    before = substr(code, 1, RSTART - 1)
    c = substr(code, RSTART, 1)
    code = substr(code, RSTART + 1)
    if (odepth) {
      if (enum_body && odepth == 1 && c != "}") enum_text = enum_text before c
      if (c == "{") odepth++
      else if (c == "}" && --odepth == 0) { if (enum_body) enum_text = enum_text before; close_body(); stmt = "" }
      continue
    }
    stmt = stmt before
    if (c == "(") { pd++; stmt = stmt c; continue }
    if (c == ")") { if (pd > 0) pd--; stmt = stmt c; continue }
    if (pd > 0 || pbd > 0) {
      if (c == "{") pbd++
      else if (c == "}" && pbd > 0) pbd--
      stmt = stmt c
      continue
    }
    if (c == "{") { if (post_body) { post_body = 0 } open_brace(); continue }
    if (c == ";") {
      if (post_body) post_body = 0
      else declare(stmt, "semi")
      stmt = ""
      continue
    }
    # "}": the end of a namespace.
    if (depth == 0) { broken = 1; continue }
    if (nsanon[depth]) anon--
    depth--
    stmt = ""
  }
}

END {
  finish_file()
  for (k in macros) {
    split(k, kp, SUBSEP)
    key = "#define " kp[2]
    if ((key, kp[1]) in seen) continue
    seen[key, kp[1]] = 1
    files[key] = files[key] SUBSEP kp[1]
    sigs[key, kp[1]] = macros[k]
  }
  # Files clash when they declare a name and one of them gives it a meaning
  # of its own (or the two give it different ones).
  for (key in files) {
    n = split(substr(files[key], 2), fl, SUBSEP)
    for (a = 1; a <= n; a++)
      for (b = a + 1; b <= n; b++)
        if (sigs[key, fl[a]] == "s" || sigs[key, fl[b]] == "s" || sigs[key, fl[a]] != sigs[key, fl[b]]) {
          clash[fl[a], fl[b]] = key
          clash[fl[b], fl[a]] = key
        }
  }
  # In the order given, each file stays in the batch unless it clashes with
  # one that stayed.
  for (i = 1; i <= nfiles; i++) {
    f = order[i]
    if (f in unparsed) { printf "%s\t?\t?\n", f; continue }
    out = 0
    for (g in kept)
      if ((f, g) in clash) { printf "%s\t%s\t%s\n", f, clash[f, g], g; out = 1; break }
    if (!out) kept[f] = 1
  }
}
