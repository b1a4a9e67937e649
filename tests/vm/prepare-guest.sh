#!/usr/bin/env bash
# Prepares the guest the VM tests boot, cached in CACHE_DIR so that a second run downloads
# nothing: the Debian kernel that linux-image-amd64 points to (its bzImage's payload unpacked to
# an ELF that qemu starts through the PVH entry, a few seconds sooner under TCG than the real-mode
# start), udev, kmod and a static busybox, unpacked (not installed) into CACHE_DIR/root, and a
# small initramfs that mounts the host's root and CACHE_DIR/root over 9p and switches to an
# overlay of both.
#   prepare-guest.sh CACHE_DIR
# Exits 77 (with the reason on stderr) when the guest parts cannot be fetched.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${1:?usage: prepare-guest.sh CACHE_DIR}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"

skip() { echo "SKIP: $*" >&2; exit 77; }

# An old cache is rebuilt, not half used, when this script or the init changes.
layout="$(cat "$here/prepare-guest.sh" "$here/guest-init.sh" | sha256sum | cut -c1-16)"
if [[ -f "$cache/ready" && "$(cat "$cache/ready")" == "$layout" && -f "$cache/vmlinux" && -f "$cache/initramfs.cpio" ]]; then
  exit 0
fi
rm -f "$cache/ready"

debs="$cache/debs"
mkdir -p "$debs"
kernel_pkg="$(cat "$cache/kernel-package" 2>/dev/null || true)"
if [[ -z "$kernel_pkg" ]]; then
  kernel_pkg="$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n1)"
  if [[ -z "$kernel_pkg" && $(id -u) -eq 0 ]]; then
    apt-get update -qq >/dev/null 2>&1 || true
    kernel_pkg="$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n1)"
  fi
  [[ -n "$kernel_pkg" ]] || skip "apt knows no linux-image-amd64 (no package lists?)"
  echo "$kernel_pkg" >"$cache/kernel-package"
fi

wanted=("$kernel_pkg" udev kmod busybox-static)
for p in "${wanted[@]}"; do
  if ! compgen -G "$debs/${p}_*.deb" >/dev/null; then
    echo "vm: downloading $p" >&2
    (cd "$debs" && apt-get download -qq "$p" >/dev/null 2>&1) || skip "apt-get download $p failed (no network or no package lists)"
  fi
done

root="$cache/root"
rm -rf "$root" "$cache/initramfs"
mkdir -p "$root"
for deb in "$debs"/*.deb; do
  dpkg-deb -x "$deb" "$root"
done
# The guest's root is an overlay of this folder on the host's merged-/usr root: a real /bin,
# /sbin or /lib up here would hide the host's links to /usr and everything behind them.
for d in bin sbin lib lib64; do
  if [[ -d "$root/$d" && ! -L "$root/$d" ]]; then
    mkdir -p "$root/usr/$d"
    cp -a "$root/$d/." "$root/usr/$d/"
    rm -rf "${root:?}/$d"
  fi
done

kver="$(basename "$(ls -d "$root"/usr/lib/modules/*-amd64 | head -n1)")"
[[ -n "$kver" ]] || skip "the kernel package holds no modules"
echo "$kver" >"$cache/kernel-version"
# The host has no depmod; kmod picks its tool by the name it is called by.
tools="$cache/tools"
mkdir -p "$tools"
ln -sf "$root/usr/bin/kmod" "$tools/depmod"
"$tools/depmod" -b "$root/usr" "$kver"
moddir="$root/usr/lib/modules/$kver"

# Modules in dependency order (each after the ones it needs), as paths of modules.dep.
declare -A loaded=()
order=()
add_module() {
  local path="$1" line i deps=()
  [[ -n "${loaded[$path]:-}" ]] && return 0
  line="$(grep -m1 "^$path:" "$moddir/modules.dep")" || { echo "vm: $path missing from modules.dep" >&2; exit 1; }
  read -r -a deps <<<"${line#*:}"
  for ((i = ${#deps[@]} - 1; i >= 0; i--)); do add_module "${deps[i]}"; done
  loaded[$path]=1
  order+=("$path")
}
add_by_name() {
  # A module's name has "_" where its file may have "-" (hid_generic is hid-generic.ko).
  local path pattern="${1//_/[-_]}"
  # Built-in drivers need no loading.
  path="$(grep -m1 -E "(^|/)${pattern}\.ko(\.xz|\.zst|\.gz)?:" "$moddir/modules.dep" | cut -d: -f1 || true)"
  [[ -n "$path" ]] && add_module "$path"
  return 0
}

# The guest needs a handful of the kernel's 400 MB of modules: keep those and what they need.
for name in virtio_pci 9pnet_virtio 9p overlay configfs uhid hid_generic usbhid dummy_hcd libcomposite usb_f_hid; do
  add_by_name "$name"
done
while read -r path; do
  [[ -n "${loaded[$path]:-}" ]] || rm -f "$moddir/$path"
done < <(cut -d: -f1 "$moddir/modules.dep")
find "$moddir/kernel" -type d -empty -delete
"$tools/depmod" -b "$root/usr" "$kver"

# The uncompressed kernel: the bzImage carries it as an XZ stream.
bz="$root/boot/vmlinuz-$kver"
offset="$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$bz" | head -n1 | cut -d: -f1 || true)"
[[ -n "$offset" ]] || skip "no XZ payload in $bz"
tail -c +"$((offset + 1))" "$bz" | xz -dcq --single-stream >"$cache/vmlinux.tmp" 2>/dev/null || true
[[ "$(head -c 4 "$cache/vmlinux.tmp" | od -An -tx1 | tr -d ' ')" == "7f454c46" ]] || skip "the kernel payload is not an ELF"
mv "$cache/vmlinux.tmp" "$cache/vmlinux"

# The initramfs: static busybox and the modules that reach the root file systems, in load order.
ird="$cache/initramfs"
mkdir -p "$ird"/{bin,dev,proc,sys,mnt/host,mnt/guest,mnt/run,mnt/upper,newroot,modules}
cp "$root/usr/bin/busybox" "$ird/bin/busybox"
ln -s busybox "$ird/bin/sh"
loaded=()
order=()
for name in virtio_pci 9pnet_virtio 9p overlay; do
  add_by_name "$name"
done
: >"$ird/modules/order"
for path in "${order[@]}"; do
  base="$(basename "$path")"
  case "$path" in
    *.xz) xz -dc "$moddir/$path" >"$ird/modules/${base%.xz}" ;;
    *) cp "$moddir/$path" "$ird/modules/$base" ;;
  esac
  echo "${base%.xz}" >>"$ird/modules/order"
done
install -m 0755 "$here/guest-init.sh" "$ird/init"
(cd "$ird" && find . | LC_ALL=C sort | "$root/usr/bin/busybox" cpio -o -H newc >"$cache/initramfs.cpio" 2>/dev/null)
echo "$layout" >"$cache/ready"
