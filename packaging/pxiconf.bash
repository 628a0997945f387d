# bash completion of pxiconf: its commands, the options of each, the hw subcommands, the names
# of the bundled samples and the chassis numbers of the current system root (--root on the
# command line, else $KOPXIE_SYSTEM_ROOT). The commands, options and samples are asked of the
# pxiconf being completed, so the completion always matches the installed version.

# pxiconf as typed, with the --root and --module of the line being completed.
_pxiconf_run() {
  local exe=${COMP_WORDS[0]}
  [[ $exe == */* ]] || exe=$(type -P "$exe") || return 1
  "$exe" "${_pxiconf_opts[@]}" "$@" 2>/dev/null
}

_pxiconf_commands() {
  _pxiconf_run --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'
}

# The options of the command (or of pxiconf alone), from its help: every option of the usage
# lines and the option that opens a line of the option lists (the options of every command
# included); options named in passing in the prose are left out.
_pxiconf_options() {
  if [ -n "$1" ]; then
    _pxiconf_run help "$1"
  else
    _pxiconf_run --help
  fi | awk '
    /^usage:|^  hw / {
      while (match($0, /--[a-z][a-z-]*/)) {
        print substr($0, RSTART, RLENGTH)
        $0 = substr($0, RSTART + RLENGTH)
      }
      next
    }
    match($0, /^ +(-[a-z], )?--[a-z][a-z-]*/) {
      option = substr($0, RSTART, RLENGTH)
      sub(/^.*--/, "--", option)
      print option
    }' | sort -u
}

_pxiconf_hw_subcommands() {
  _pxiconf_run help hw | sed -n 's/^  hw \[\{0,1\}\([a-z][a-z-]*\).*/\1/p' | sort -u
}

_pxiconf_samples() {
  _pxiconf_run samples | sed -n 's/^\([^ ][^ ]*\) .*/\1/p'
}

# The numbers of the chassis that the host database of the root holds.
_pxiconf_chassis() {
  _pxiconf_run show | sed -n 's/^  chassis \([0-9][0-9]*\):.*/\1/p'
}

_pxiconf() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command= dashes=0 i w
  local -a args=() _pxiconf_opts=()
  # bash splits --root=DIR into "--root" "=" "DIR" unless = is left out of COMP_WORDBREAKS.
  for ((i = 1; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    if ((dashes)); then
      args+=("$w")
      continue
    fi
    case $w in
      --root | --module)
        if ((i + 1 < COMP_CWORD)); then
          if [ "${COMP_WORDS[i + 1]}" = "=" ] && ((i + 2 < COMP_CWORD)); then
            _pxiconf_opts+=("$w" "${COMP_WORDS[i + 2]}")
            ((i += 2))
          else
            _pxiconf_opts+=("$w" "${COMP_WORDS[i + 1]}")
            ((i++))
          fi
        fi
        ;;
      --root=* | --module=*) _pxiconf_opts+=("$w") ;;
      --) dashes=1 ;;
      -*) ;;
      *) if [ -z "$command" ]; then command=$w; else args+=("$w"); fi ;;
    esac
  done
  [ "$prev" = "=" ] && ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 2]}
  [ "$cur" = "=" ] && cur=

  COMPREPLY=()
  local IFS=$'\n'
  case $prev in
    --root | --svg)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --module)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --sample)
      COMPREPLY=($(compgen -W "$(_pxiconf_samples)" -- "$cur"))
      return
      ;;
    --pxi | --object | --values) return ;;
  esac

  if [ -z "$command" ]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$(_pxiconf_options "")" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$(_pxiconf_commands)" -- "$cur"))
    fi
    return
  fi
  if [[ $cur == -* ]] && ((!dashes)); then
    COMPREPLY=($(compgen -W "$(_pxiconf_options "$command")" -- "$cur"))
    return
  fi

  local n=${#args[@]} words=
  case $command in
    help) ((n == 0)) && words=$(_pxiconf_commands) ;;
    init | demo)
      ((n == 0)) && COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    set)
      case $n in
        0) words=$(_pxiconf_chassis) ;;
        1) words=$'number\nmodel\nvendor\nserial' ;;
      esac
      ;;
    reserve)
      case $n in
        0) words=$(_pxiconf_chassis) ;;
        3) words=$'static\ndynamic' ;;
      esac
      ;;
    route)
      case $n in
        0) words=$(_pxiconf_chassis) ;;
        2) words=$'1\n2\n3\nnone' ;;
      esac
      ;;
    hw)
      if ((n == 0)); then
        words=$(_pxiconf_hw_subcommands)
      elif [ "${args[0]}" = routing ]; then
        case $n in
          1) words=$(_pxiconf_chassis) ;;
          2) words=$'on\noff' ;;
        esac
      fi
      ;;
  esac
  [ -n "$words" ] && COMPREPLY=($(compgen -W "$words" -- "$cur"))
}

complete -F _pxiconf pxiconf
