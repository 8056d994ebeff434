# The editor page's source files (paths relative to web/): the skeleton, the style files in the
# order in which web/assemble.cmake joins them into the page's one <style> element, and the
# modules that the page's script and the code editor's library start from. Between them they
# import every other module of web/script/, directly or through others; esbuild bundles each into
# an element of the page (web/bundle.cmake), and the build refuses a module that neither imports.
set(pageSkeleton page.html)

set(pageStyles
    style/theme.css
    style/tree.css
    style/search.css
    style/views.css
    style/form.css
    style/content-editor.css
    style/dialogs.css
    style/cards.css
    style/preview.css
    style/checks.css
    style/history.css)

set(pageScriptEntry script/main.js)
set(pageKitEntry script/code-kit.js)
