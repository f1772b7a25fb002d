# bash completion for kvr7c, kvr7 and kvr7sim.
#
# Installed as share/bash-completion/completions/kvr7c (and as kvr7 and kvr7sim beside it), so
# bash-completion loads it the first time one of the programs is completed; it can also be
# sourced by hand.  It needs nothing but bash itself.
#
#   --port WIRING, --port=WIRING   the adapters (/dev/serial/by-id/*, /dev/ttyUSB*, /dev/ttyACM*),
#                                  sim, and the beginnings tcp://, rfc2217://, fault:
#   --devices PATTERN              the part names of the installed catalogue (kvr7c --devices)
#   @FILE                          response files (kvr7c)

# Where the adapters are looked for; a plain list of globs, so that it can be changed.
_kvr7_port_globs=(/dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM*)

# The word being completed as the user sees it (bash splits it at = and :), and the one before.
_kvr7_words() {
  local line=${COMP_LINE:0:COMP_POINT}
  _kvr7_cur=${line##*[[:space:]]}
  line=${line%"$_kvr7_cur"}
  line=${line%"${line##*[![:space:]]}"}
  _kvr7_prev=${line##*[[:space:]]}
}

# Sets COMPREPLY to the candidates that begin with the word, as bash will put them in: without
# the part of the word up to its last character of COMP_WORDBREAKS (= and : unless changed),
# which bash keeps as a word of its own; @ and $ break words too, but bash hands them on with
# the text that follows them.
_kvr7_reply() {
  local cur=$1
  shift
  local kept="" i c
  for ((i = ${#cur} - 1; i >= 0; i--)); do
    c=${cur:i:1}
    if [[ $COMP_WORDBREAKS == *"$c"* ]]; then
      if [[ $c == [@\$] ]]; then
        kept=${cur:0:i}
      else
        kept=${cur:0:i+1}
      fi
      break
    fi
  done
  local candidate
  COMPREPLY=()
  for candidate in "$@"; do
    [[ $candidate == "$cur"* ]] && COMPREPLY+=("${candidate#"$kept"}")
  done
  # A beginning such as tcp:// or --port= goes on without a blank.
  local reply
  for reply in "${COMPREPLY[@]}"; do
    if [[ $reply == *[=:/] ]]; then
      compopt -o nospace 2>/dev/null
      break
    fi
  done
}

# The wirings after prefix: the adapters, the beginnings, and any path once one is being typed
# (a udev name such as /dev/kvr7, a pseudo-terminal).
_kvr7_wirings() {
  local prefix=$1 typed=$2 pattern path
  local -a found=()
  for pattern in "${_kvr7_port_globs[@]}"; do
    for path in $pattern; do
      [[ -e $path ]] && found+=("$prefix$path")
    done
  done
  printf '%s\n' "${found[@]}" "${prefix}sim" "${prefix}tcp://" "${prefix}rfc2217://" \
    "${prefix}fault:"
  [[ $typed == /* ]] && _kvr7_files "$prefix" "$typed" | grep -vxF -f <(printf '%s\n' "${found[@]}")
  return 0
}

# Files and directories (with their "/") that begin with name, each after prefix.
_kvr7_files() {
  local prefix=$1 name=$2 file
  while read -r file; do
    [[ -d $file ]] && file+=/
    printf '%s\n' "$prefix$file"
  done < <(compgen -f -- "$name")
}

_kvr7_parts() {
  local prefix=$1 program=$2
  [[ -x $program ]] || program=kvr7c
  local part
  while read -r part; do
    printf '%s\n' "$prefix$part"
  done < <("$program" --devices 2>/dev/null | awk '{ print $3 }' | sort -u)
}

# The options of kvr7c (devices=1) or kvr7 (devices=0).
_kvr7_controller() {
  local devices=$1
  _kvr7_words
  local cur=$_kvr7_cur prev=$_kvr7_prev
  local IFS=$'\n'
  if [[ $prev == --port ]]; then
    _kvr7_reply "$cur" $(_kvr7_wirings "" "$cur")
  elif [[ $cur == --port=* ]]; then
    _kvr7_reply "$cur" $(_kvr7_wirings "--port=" "${cur#--port=}")
  elif ((devices)) && [[ $prev == --devices ]]; then
    _kvr7_reply "$cur" $(_kvr7_parts "" "${COMP_WORDS[0]}")
  elif ((devices)) && [[ $cur == --devices=* ]]; then
    _kvr7_reply "$cur" $(_kvr7_parts "--devices=" "${COMP_WORDS[0]}")
  elif ((devices)) && [[ $cur == @* ]]; then
    _kvr7_reply "$cur" $(_kvr7_files "@" "${cur#@}")
  elif [[ $cur == -* ]]; then
    local -a options=(--port= -P -S4800 -S9600 -S19200 -S38400 --help --version)
    ((devices)) && options+=(--devices)
    _kvr7_reply "$cur" "${options[@]}"
  else
    COMPREPLY=()
  fi
}

_kvr7c() { _kvr7_controller 1; }
_kvr7() { _kvr7_controller 0; }

_kvr7sim() {
  _kvr7_words
  local cur=$_kvr7_cur prev=$_kvr7_prev
  local IFS=$'\n'
  case $prev in
    --link | --trace | --log)
      _kvr7_reply "$cur" $(_kvr7_files "" "$cur")
      return
      ;;
    --tcp | --sim)
      COMPREPLY=()
      return
      ;;
  esac
  _kvr7_reply "$cur" --pty --link --tcp --sim --trace --log --help --version
}

complete -F _kvr7c kvr7c
complete -F _kvr7 kvr7
complete -F _kvr7sim kvr7sim
