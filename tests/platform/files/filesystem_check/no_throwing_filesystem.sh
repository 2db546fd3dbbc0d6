#!/usr/bin/env bash
# Fails when compiled product code calls a std::filesystem function in its throwing form: the one
# without a std::error_code argument. It reads what the object files call (nm), so a call spelled
# any way is found, and the error_code forms never are. Inline forms are emitted in Debug builds.
#
#   no_throwing_filesystem.sh [--objects] PATH...   PATH: folders searched for *.o, or object files
set -euo pipefail

objects=()
for arg in "$@"; do
  [[ $arg == --objects ]] && continue
  if [[ -d $arg ]]; then
    while IFS= read -r -d '' o; do objects+=("$o"); done < <(find "$arg" -name '*.o' -print0)
  elif [[ -f $arg ]]; then
    objects+=("$arg")
  fi
done
if ((${#objects[@]} == 0)); then
  echo "no object files found in: $*" >&2
  exit 2
fi

ns='std::filesystem::(__cxx11::)?'
ops='absolute|canonical|weakly_canonical|relative|proximate|copy|copy_file|copy_symlink|create_directories'
ops+='|create_directory|create_directory_symlink|create_hard_link|create_symlink|current_path|equivalent'
ops+='|exists|file_size|hard_link_count|is_block_file|is_character_file|is_directory|is_empty|is_fifo'
ops+='|is_other|is_regular_file|is_socket|is_symlink|last_write_time|permissions|read_symlink|remove'
ops+='|remove_all|rename|resize_file|space|status|symlink_status|temp_directory_path'
entry='exists|is_[a-z_]+|file_size|hard_link_count|last_write_time|status|symlink_status|refresh|assign'
entry+='|replace_filename|directory_entry'
patterns=(
  # Free functions on paths (the file_status overloads take no path and never throw).
  "^${ns}(${ops})(\[abi:cxx11\])?\((.*path const&.*)?\)$"
  # Iterators: construction from a path, ++ and pop.
  "^${ns}(recursive_)?directory_iterator::(recursive_)?directory_iterator\(.*path const&.*\)$"
  "^${ns}(recursive_)?directory_iterator::(operator\+\+|pop)\(\)$"
  # Directory entries: the members that ask the file system.
  "^${ns}directory_entry::(${entry})\(.*\)( const)?$"
)

found=0
for o in "${objects[@]}"; do
  # Defined (inline, weak) or called: either way this object uses it.
  while IFS= read -r symbol; do
    [[ $symbol == *error_code* ]] && continue
    # A directory entry made or copied from another entry does not touch the file system.
    [[ $symbol =~ directory_entry::directory_entry\((\)|std::filesystem::__cxx11::directory_entry) ]] && continue
    for p in "${patterns[@]}"; do
      if [[ $symbol =~ $p ]]; then
        echo "${o}: ${symbol}"
        found=$((found + 1))
        break
      fi
    done
  done < <({ nm -C --defined-only "$o" 2>/dev/null | sed -E 's/^[0-9a-f]+ [A-Za-z] //'; nm -C -u "$o" 2>/dev/null | sed -E 's/^ +U //'; } |
    grep -F 'std::filesystem::' | grep -vF error_code | sort -u)
done

if ((found)); then
  echo "${found} throwing std::filesystem call(s): use the std::error_code form, through FileManager" >&2
  exit 1
fi
echo "no throwing std::filesystem call in ${#objects[@]} object files"
