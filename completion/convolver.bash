# Bash completion for floatmix, fixedmix and mixcheck. Installed under each
# command's name (fixedmix and mixcheck as links to floatmix), so that
# bash-completion loads it for whichever of them is completed first.

# The bundled folder share/convolver/FOLDER beside the bin/ folder of COMMAND,
# found as the programs find their display modules, so that an install moved
# elsewhere offers its own; nothing where there is none.
_convolver_bundled() { # COMMAND FOLDER
  local command=$1
  if [[ $command != */* ]]; then
    command=$(type -P -- "$command") || return 0
  fi
  (cd -- "${command%/*}/../share/convolver/$2" 2>/dev/null && pwd)
}

# Files ending in .EXTENSION, folders, and the bundled FOLDER where it starts
# with what has been typed.
_convolver_files() { # EXTENSION FOLDER
  _filedir "$1"
  if [[ -n $2 && $2 == "$cur"* ]]; then
    COMPREPLY+=("$2")
  fi
}

# floatmix and fixedmix: KERNEL PICTURE, then -d DESTINATION and -s SCALE as
# arguments 3 and 5 (either way round, either case).
_convolver_program() {
  local cur prev words cword
  _init_completion || return
  local program=${1##*/}
  case $cword in
    1) _convolver_files txt "$(_convolver_bundled "$1" "kernels/$program")" ;;
    2) _convolver_files pcx "$(_convolver_bundled "$1" samples)" ;;
    3 | 5) mapfile -t COMPREPLY < <(compgen -W "-d -s" -- "$cur") ;;
    4 | 6) if [[ $prev == -[dD] ]]; then _filedir pcx; fi ;;
  esac
}

# mixcheck float|fixed KERNEL [-s N] [PICTURE (X,Y | --report)] [-s N], and
# --help anywhere.
_convolver_mixcheck() {
  local cur prev words cword
  _init_completion || return
  if ((cword == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "float fixed --help" -- "$cur")
    return
  fi
  local program
  case ${words[1]} in
    float) program=floatmix ;;
    fixed) program=fixedmix ;;
    *) return ;;
  esac
  [[ $prev == -s ]] && return
  # What the words before this one gave: the kernel, the picture, the pixel
  # or --report after it, the scale.
  local kernel="" picture="" target="" scale="" i
  for ((i = 2; i < cword; i++)); do
    case ${words[i]} in
      -s)
        scale=yes
        ((i++))
        ;;
      --help) ;;
      --report) target=yes ;;
      *)
        if [[ -z $kernel ]]; then
          kernel=yes
        elif [[ -z $picture ]]; then
          picture=yes
        else
          target=yes
        fi
        ;;
    esac
  done
  local options="--help"
  [[ -z $scale && ( -z $picture || -n $target ) ]] && options="-s $options"
  if [[ -z $kernel ]]; then
    _convolver_files txt "$(_convolver_bundled "$1" "kernels/$program")"
  elif [[ $cur == -* ]]; then
    [[ -n $picture && -z $target ]] && options="--report $options"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [[ -z $picture ]]; then
    _convolver_files pcx "$(_convolver_bundled "$1" samples)"
  elif [[ -z $target ]]; then
    mapfile -t COMPREPLY < <(compgen -W "--report" -- "$cur")
  fi
}

complete -F _convolver_program floatmix fixedmix
complete -F _convolver_mixcheck mixcheck
