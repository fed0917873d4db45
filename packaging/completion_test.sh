#!/bin/bash
# The bash completion of dinctl, with bash-completion's two helpers stood in
# for: each row is what is typed so far and a word that must be offered.
set -u
_init_completion() {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
}
_filedir() { COMPREPLY=(FILES); }
source "$1"
fail=0
offers() { # expected-word typed-words...
    local want=$1; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    _dinctl
    [[ " ${COMPREPLY[*]} " == *" $want "* ]] ||
        { echo "after '$*': '$want' not offered (${COMPREPLY[*]})"; fail=1; }
}
offers program dinctl pro
offers --repeat dinctl program --re
offers --watch dinctl test -p COM1 --wa
offers anain dinctl program --type an
offers 12.0 dinctl test --current 1
offers COM2 dinctl identify -p CO
offers FILES dinctl read -o ""
offers FILES dinctl program -p COM1 ""
# An option of another command is not offered.
COMP_WORDS=(dinctl identify --wa); COMP_CWORD=2; COMPREPLY=(); _dinctl
[[ ${#COMPREPLY[@]} -eq 0 ]] || { echo "identify offers ${COMPREPLY[*]}"; fail=1; }
exit $fail
