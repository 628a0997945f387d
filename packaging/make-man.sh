#!/bin/sh
# Writes the man page pxiconf(1), gzipped, from pxiconf's own help texts with help2man: the
# overview of `pxiconf --help`, the help of every command (`pxiconf help COMMAND`) in the section
# COMMANDS, and the fixed sections of pxiconf.h2m (environment, files, exit status, see also).
# Usage: make-man.sh PXICONF PXICONF.H2M OUT.1.gz
set -eu
exe=$1
fixed=$2
out=$3
work=$out.work
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# help2man takes the synopsis from lines that start with "Usage:".
cat >"$work/pxiconf" <<WRAPPER
#!/bin/sh
"$exe" "\$@" | sed 's/^usage:/Usage:/'
WRAPPER
chmod +x "$work/pxiconf"

# Help text as roff: preformatted, backslashes and minus signs escaped, no line taken for a
# request.
roff() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\\&&/"
}

{
  echo "[COMMANDS]"
  "$exe" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | while read -r name; do
    "$exe" help "$name" >"$work/help"
    usage=$(sed -n 's/^usage: pxiconf //p' "$work/help" | head -n 1)
    printf '.SS "%s"\n' "$(printf '%s' "$usage" | roff)"
    # The help without its usage line and without the options of every command, which the
    # description lists once.
    sed -e '1,2d' -e '/^Options of every command:/,$d' "$work/help" | roff >"$work/body"
    printf '.nf\n'
    cat "$work/body"
    printf '.fi\n'
  done
  cat "$fixed"
} >"$work/include.h2m"

help2man --no-info --section=1 --name="the command-line configuration host of koPXIe" \
  --include="$work/include.h2m" --output="$work/pxiconf.1" "$work/pxiconf"
gzip -9n <"$work/pxiconf.1" >"$out.tmp"
mv "$out.tmp" "$out"
