#!/usr/bin/env bash
# Runs the filesystem check on a fixture: "flags" wants a failure naming each throwing call of
# throwing_forms.cpp, "accepts" wants a pass.
set -uo pipefail
check=$1 mode=$2
shift 2
out=$("$check" "$@" 2>&1)
rc=$?
echo "$out"
if [[ $mode == accepts ]]; then
  ((rc == 0)) || { echo "FAIL: the error_code forms were flagged" >&2; exit 1; }
  exit 0
fi
((rc == 1)) || { echo "FAIL: the check answered $rc, not 1" >&2; exit 1; }
missing=0
for call in 'std::filesystem::exists(std::filesystem::__cxx11::path const&)' \
            'std::filesystem::file_size(std::filesystem::__cxx11::path const&)' \
            'std::filesystem::absolute(std::filesystem::__cxx11::path const&)' \
            'std::filesystem::temp_directory_path[abi:cxx11]()' \
            'std::filesystem::create_directories(std::filesystem::__cxx11::path const&)' \
            'std::filesystem::rename(std::filesystem::__cxx11::path const&, std::filesystem::__cxx11::path const&)' \
            'std::filesystem::remove_all(std::filesystem::__cxx11::path const&)' \
            'directory_iterator::directory_iterator(std::filesystem::__cxx11::path const&)' \
            'directory_iterator::operator++()' \
            'directory_entry::is_regular_file() const'; do
  if ! grep -qF -- "$call" <<<"$out"; then
    echo "FAIL: not flagged: $call" >&2
    missing=1
  fi
done
exit $missing
