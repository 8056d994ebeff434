# The editor page's source files, in the order in which web/assemble.cmake puts them together into
# the one page that the executable embeds (paths relative to web/). This list is the only place
# that names them: web/CMakeLists.txt rebuilds the page when one of them changes.
#
# The style files become one <style> element, the script files one classic <script> element, in
# the order given here. The scripts share one global scope: a file may call the functions of any
# other, but top-level code runs in this order, so what a file sets up at load time (constants,
# listeners) must come after what it uses at that moment.
set(pageSkeleton page.html)

set(pageStyles
    style/theme.css
    style/tree.css
    style/views.css
    style/form.css
    style/dialogs.css
    style/cards.css
    style/preview.css
    style/history.css)

set(pageScripts
    script/state.js
    script/load.js
    script/tree.js
    script/editor.js
    script/create.js
    script/export.js
    script/conflict.js
    script/reload.js
    script/leave-page.js
    script/structure.js
    script/markup.js
    script/cards.js
    script/preview.js
    script/insert.js
    script/block-diff.js
    script/history.js)
