# Writes the page's style and script (RptPage.css, RptPage.js) into a header
# as raw string literals, so that the page keeps them inline while they stay
# readable files here. Run by the build: cmake -DSRC=dir -DOUT=file -P this.
file(READ ${SRC}/RptPage.css css)
file(READ ${SRC}/RptPage.js js)
foreach(text css js)
  string(FIND "${${text}}" ")rpt\"" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "RptPage.${text} holds the literal's end )rpt\"")
  endif()
endforeach()
file(WRITE ${OUT}.tmp "// Made by RptPageEmbed.cmake from RptPage.css and RptPage.js.\n#pragma once\n"
  "inline constexpr const char* kRptPageCss = R\"rpt(${css})rpt\";\n"
  "inline constexpr const char* kRptPageJs = R\"rpt(${js})rpt\";\n")
file(RENAME ${OUT}.tmp ${OUT})
