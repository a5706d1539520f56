# The paths a page of the tree names exist: every backticked word that
# holds a slash (a path relative to the repository root; absolute paths,
# build-tree paths and words with placeholders such as <target> are not
# checked) must be a file or folder of the checkout.
# Run with -DROOT=<checkout> -DDOC=<page relative to it>.
file(READ ${ROOT}/${DOC} text)
string(REGEX MATCHALL "`[^`]+`" words "${text}")
set(missing "")
set(checked 0)
foreach(w ${words})
  string(REGEX REPLACE "^`|`$" "" w "${w}")
  if(NOT w MATCHES "/" OR w MATCHES "[ <>{}*$]" OR w MATCHES "^/" OR w MATCHES "^build/")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  if(NOT EXISTS ${ROOT}/${w})
    list(APPEND missing ${w})
  endif()
endforeach()
if(missing)
  list(REMOVE_DUPLICATES missing)
  list(JOIN missing "\n  " list_text)
  message(FATAL_ERROR "${DOC} names paths that are not in the tree:\n  ${list_text}")
endif()
message(STATUS "${DOC}: ${checked} path mentions, all present")
