#!/bin/sh
# The guest's first program, inside the initramfs (static busybox only). Builds the root: the
# host's / and the unpacked guest packages, both read-only over 9p, as overlay lower layers under
# a tmpfs, so nothing the guest writes reaches the host. Then hands over to the run script that
# the host named in the writable "run" share.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
fail() { echo "vm-init: $*"; echo "vm-init: $*" >/mnt/run/init-failed 2>/dev/null; echo o >/proc/sysrq-trigger; sleep 5; }
# virtio_ring before virtio, and so on: insmod does not resolve dependencies.
while read -r m; do
  insmod "/modules/$m" || fail "insmod $m failed"
done </modules/order
opts=trans=virtio,version=9p2000.L,msize=262144
mount -t 9p -o "$opts,ro,cache=loose" hostroot /mnt/host || fail "no host root share"
mount -t 9p -o "$opts,ro,cache=loose" guestroot /mnt/guest || fail "no guest root share"
mount -t 9p -o "$opts" run /mnt/run || fail "no run share"
mount -t tmpfs -o size=512m,mode=0755 upper /mnt/upper
mkdir -p /mnt/upper/data /mnt/upper/work
mount -t overlay -o lowerdir=/mnt/guest:/mnt/host,upperdir=/mnt/upper/data,workdir=/mnt/upper/work overlay /newroot \
  || fail "overlay mount failed"
mkdir -p /newroot/vmrun
mount --move /mnt/run /newroot/vmrun
runner="$(cat /newroot/vmrun/runner)"
umount /proc /sys
umount /dev
exec switch_root /newroot /bin/bash "$runner"
