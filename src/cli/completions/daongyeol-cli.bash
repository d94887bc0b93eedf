# bash completion for daongyeol-cli

_daongyeol_cli() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null 2>&1; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  local commands="scan normalize watch folders config invoke help version"
  if [[ $cword -eq 1 ]]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi

  local color="--color=auto --color=always --color=never"
  case ${words[1]} in
    scan)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--no-recursive --keep-going --json --quiet --verbose $color --help" -- "$cur"))
      else
        # A folder, or a file alone.
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    normalize)
      if [[ $prev == --wait-ms ]]; then
        COMPREPLY=($(compgen -W "0 1000 3000 5000 10000" -- "$cur"))
      elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--dry-run --no-recursive --wait-ms --keep-going --json --quiet --verbose $color --help" -- "$cur"))
      else
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    watch)
      COMPREPLY=($(compgen -W "--json $color --help" -- "$cur"))
      ;;
    folders)
      if [[ $cword -eq 2 ]]; then
        COMPREPLY=($(compgen -W "list add remove enable disable --help" -- "$cur"))
      elif [[ ${words[2]} == add && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--no-recursive --disabled" -- "$cur"))
      elif [[ ${words[2]} == list ]]; then
        COMPREPLY=($(compgen -W "--json" -- "$cur"))
      else
        COMPREPLY=($(compgen -d -- "$cur"))
      fi
      ;;
    config)
      local keys="autoWatchEnabled stabilizationWaitMs defaultRecursive launchAtLogin"
      if [[ $cword -eq 2 ]]; then
        COMPREPLY=($(compgen -W "list get set --help" -- "$cur"))
      elif [[ $cword -eq 3 && ${words[2]} != list ]]; then
        COMPREPLY=($(compgen -W "$keys" -- "$cur"))
      elif [[ $cword -eq 4 && ${words[2]} == set ]]; then
        if [[ $prev == stabilizationWaitMs ]]; then
          COMPREPLY=($(compgen -W "1000 3000 5000 10000" -- "$cur"))
        else
          COMPREPLY=($(compgen -W "true false" -- "$cur"))
        fi
      fi
      ;;
    invoke)
      if [[ $cword -eq 2 ]]; then
        local names
        names=$("${words[0]}" invoke --list 2>/dev/null | awk '{print $1}')
        COMPREPLY=($(compgen -W "--list --help $names" -- "$cur"))
      fi
      ;;
    help)
      [[ $cword -eq 2 ]] && COMPREPLY=($(compgen -W "scan normalize watch folders config invoke" -- "$cur"))
      ;;
  esac
}

complete -F _daongyeol_cli daongyeol-cli
