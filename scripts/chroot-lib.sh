# Helpers of the scripts that build in a Debian chroot (check-trixie-build,
# check-clean-machine), sourced by them; they run as root.

# The Debian mirror: $MIRROR, else the one apt uses here (the first "debian"
# source of /etc/apt/sources.list*), else deb.debian.org.
chroot_mirror() {
    local mirror=${MIRROR:-}
    if [ -z "$mirror" ]; then
        # deb822 files ("URIs: …") and one-line ones ("deb [opts] URL suite …").
        mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
            awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }')
        if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
            mirror=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:.*\/debian\/?$/) { print $i; exit } }' \
                /etc/apt/sources.list)
        fi
    fi
    echo "${mirror:-http://deb.debian.org/debian}"
}

# Stops with a message unless this runs as root with debootstrap installed.
chroot_require() { # <script name>
    if [ "$(id -u)" -ne 0 ]; then
        echo "$1: must run as root (debootstrap and chroot)" >&2
        exit 1
    fi
    if ! command -v debootstrap >/dev/null; then
        echo "$1: debootstrap is missing: apt-get install debootstrap" >&2
        exit 1
    fi
}

# Mounts what programs in the chroot <root> need (/proc, the host's /dev with
# its pts and shm) and the host's name servers; chroot_unmount undoes the
# mounts, last first (the caller traps EXIT with it).
chroot_mounted=()
chroot_mount() { # <root>
    local root=$1 type src target
    while read -r type src target; do
        if ! mountpoint -q "$root/$target"; then
            mkdir -p "$root/$target"
            if [ "$type" = bind ]; then mount --bind "$src" "$root/$target"; else mount -t "$type" "$src" "$root/$target"; fi
            chroot_mounted+=("$root/$target")
        fi
    done <<'MOUNTS'
proc proc proc
bind /dev dev
bind /dev/pts dev/pts
bind /dev/shm dev/shm
MOUNTS
    cp /etc/resolv.conf "$root/etc/resolv.conf"
}
chroot_unmount() {
    local i
    for ((i = ${#chroot_mounted[@]} - 1; i >= 0; i--)); do
        umount "${chroot_mounted[$i]}" || umount -l "${chroot_mounted[$i]}" || true
    done
    chroot_mounted=()
}

# Copies the working tree <src> (tracked files and new ones not ignored, as
# they are now) into the new folder <dest>.
chroot_copy_source() { # <src> <dest>
    rm -rf "$2"
    mkdir -p "$2"
    git -C "$1" ls-files -z --cached --others --exclude-standard |
        (cd "$1" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
        tar -C "$1" --null -T - -cf - | tar -C "$2" -xf -
}
