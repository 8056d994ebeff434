# The editor page's source files (paths relative to web/): the skeleton, the style files in the
# order in which web/assemble.cmake joins them into the page's one <style> element, and the
# module that the page's script starts from. web/script/main.js imports every other module of
# web/script/, directly or through others; esbuild bundles them into the page's one <script>
# element (web/bundle.cmake), and the build refuses a module that nothing imports.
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
