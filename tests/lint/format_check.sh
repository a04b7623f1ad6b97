#!/usr/bin/env bash
# Fails on any C or C++ source of the project that clang-format (with the
# project's .clang-format) would change; `make format` fixes them.
set -euo pipefail
source_dir=$1
cd "$source_dir"
clang_format=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z $clang_format ]]; then
  echo "SKIP: clang-format is not installed (Debian: clang-format)"
  exit 77
fi
mapfile -d '' files < <(find src tests bench tools \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) -print0)
"$clang_format" --dry-run --Werror "${files[@]}"
