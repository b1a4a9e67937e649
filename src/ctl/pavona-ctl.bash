# bash completion for pavona-ctl
_pavona_ctl()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD
    fi
    local verbs="status panel shortcuts watch set mute mode preset factory-reset step click select preset-record
                 default-audio install autostart recorder show exit test-message emu help"
    local boxes="monitor-volume music-volume record-volume effect-type effect-volume ducking-threshold
                 ducking-speed ducking-level"
    local clickable="music-mode chat-mode singing-mode monitor-mute mic-mute music-mute record-mute ducking-off
                     stereo-mix preset-1 preset-2 preset-3 preset-4 factory-reset"
    local knobs="$boxes work-mode"
    local faults="no-reply late-reply wrong-code bad-check-byte garbage unplug-mid-exchange"

    # The verb is the first word that is not an option.
    local i verb="" at=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *) verb=${words[i]}; at=$i; break ;;
        esac
    done
    if [[ -z $verb ]]; then
        COMPREPLY=($(compgen -W "$verbs --json --help" -- "$cur"))
        return
    fi
    local n=$((cword - at))
    local choices=""
    case $verb:$n in
        set:1) choices="$boxes mic-mode" ;;
        step:1) choices=$boxes ;;
        step:2) choices="up down" ;;
        click:1) choices=$clickable ;;
        select:1) choices="mic-mode" ;;
        select:2) choices="0 1 2" ;;
        mute:1) choices="monitor mic music record" ;;
        mute:2) choices="on off toggle" ;;
        mode:1) choices="music chat singing" ;;
        preset:1) choices="1 2 3 4" ;;
        autostart:1) choices="on off" ;;
        recorder:1) choices="open start stop status" ;;
        help:1) choices=$verbs ;;
        install:1) COMPREPLY=($(compgen -f -X '!*.zip' -- "$cur") $(compgen -d -- "$cur")); return ;;
        emu:1) choices="state knob key report unplug plug fault clear-faults" ;;
        emu:2)
            case ${words[at+1]} in
                knob) choices=$knobs ;;
                fault) choices=$faults ;;
            esac ;;
        emu:*)
            [[ ${words[at+1]} == fault ]] && choices="--replies --delay-ms --code" ;;
    esac
    COMPREPLY=($(compgen -W "$choices --json --help" -- "$cur"))
}
complete -F _pavona_ctl pavona-ctl
