# Shared by the scripts: install what is missing from Debian's packages, and
# build the tool.

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the named Debian packages that are not installed yet.
ensure_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

ensure_build_tools() {
  ensure_packages cmake ninja-build g++ make
}

# Configures and builds into the given folder; extra arguments go to cmake.
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}

# The same, saying nothing when there is nothing to build.
build_quietly() {
  local dir=$1 log
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  if ! log=$(cmake --build "$dir" 2>&1); then
    printf '%s\n' "$log"
    return 1
  fi
  [ "$log" = "ninja: no work to do." ] || printf '%s\n' "$log"
}

# Whether this machine runs 32-bit x86 code: a tiny program, made with the
# binutils that are always there, that exits with 42.
runs_32_bit_code() {
  local scratch status
  scratch=$(mktemp -d)
  printf '.globl _start\n_start:\n movl $1, %%eax\n movl $42, %%ebx\n int $0x80\n' > "$scratch/exit42.s"
  status=1
  if as --32 -o "$scratch/exit42.o" "$scratch/exit42.s" 2>/dev/null &&
     ld -m elf_i386 -o "$scratch/exit42" "$scratch/exit42.o" 2>/dev/null; then
    if "$scratch/exit42" 2>/dev/null; then :; elif [ $? -eq 42 ]; then status=0; fi
  fi
  rm -rf "$scratch"
  return $status
}

# Lets apt-get install the packages of another architecture.
ensure_foreign_architecture() {
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  echo "adding the architecture $1"
  as_root dpkg --add-architecture "$1"
  as_root apt-get update -q
}
