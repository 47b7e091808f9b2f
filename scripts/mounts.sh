# Shared by the scripts: the file systems that people mount, made on the spot
# for the tests. FAT32 and exFAT images on loop devices through their FUSE
# drivers, and a local folder through rclone; none takes the no-replace flag
# or hard links, and FAT and exFAT fold case.

# What this machine lacks to mount them, comma-separated; nothing when it can.
missing_for_mounts() {
  local missing=()
  [ "$(id -u)" -eq 0 ] || missing+=("root")
  [ -c /dev/fuse ] && [ -r /dev/fuse ] && [ -w /dev/fuse ] || missing+=("/dev/fuse")
  losetup -f >/dev/null 2>&1 || missing+=("a free loop device")
  local IFS=,
  echo "${missing[*]}" | sed 's/,/, /g'
}

# Mounts each below DIR (DIR/fat, DIR/exfat, DIR/rclone) and sets
# FLATTEN_TEST_MOUNTS to what was mounted (fat=DIR/fat,...). A mount that
# fails is said and left out.
mount_test_file_systems() {
  local dir=$1 loop
  FLATTEN_TEST_MOUNTS=""
  unmount_test_file_systems "$dir"
  rm -rf "$dir/rclone-folder" "$dir/rclone-cache"
  mkdir -p "$dir/fat" "$dir/exfat" "$dir/rclone" "$dir/rclone-folder"
  truncate -s 64M "$dir/fat.img" "$dir/exfat.img"
  if mkfs.vfat -F 32 "$dir/fat.img" >/dev/null && loop=$(losetup -f --show "$dir/fat.img") &&
     fusefat -o rw+ "$loop" "$dir/fat" >/dev/null 2>&1; then
    FLATTEN_TEST_MOUNTS+="fat=$dir/fat,"
  else
    echo "== could not mount FAT32 with fusefat"
  fi
  if mkfs.exfat "$dir/exfat.img" >/dev/null && loop=$(losetup -f --show "$dir/exfat.img") &&
     mount.exfat-fuse "$loop" "$dir/exfat" >/dev/null 2>&1; then
    FLATTEN_TEST_MOUNTS+="exfat=$dir/exfat,"
  else
    echo "== could not mount exFAT with exfat-fuse"
  fi
  if rclone mount --vfs-cache-mode writes --cache-dir "$dir/rclone-cache" --config /dev/null --daemon \
       "$dir/rclone-folder" "$dir/rclone" 2>/dev/null; then
    FLATTEN_TEST_MOUNTS+="rclone=$dir/rclone,"
  else
    echo "== could not mount a folder with rclone"
  fi
  FLATTEN_TEST_MOUNTS=${FLATTEN_TEST_MOUNTS%,}
}

# Unmounts whatever is mounted below DIR and frees its loop devices; quiet,
# and safe to run when nothing is.
unmount_test_file_systems() {
  local dir=$1 point image loop
  for point in fat exfat rclone; do
    mountpoint -q "$dir/$point" 2>/dev/null && { umount "$dir/$point" 2>/dev/null || umount -l "$dir/$point"; }
  done
  for image in "$dir/fat.img" "$dir/exfat.img"; do
    [ -e "$image" ] || continue
    for loop in $(losetup --list --noheadings --output NAME -j "$image" 2>/dev/null); do losetup -d "$loop" 2>/dev/null || true; done
  done
  return 0
}
