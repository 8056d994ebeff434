// The tree in the sidebar: group titles with their counts and the block entries under them, drawn
// from configData and redrawn in place; a click on a title opens the group's cards, on an entry its
// block.

// The tree is one flat list of group titles and entries. Its rows as last drawn: for each
// element of #tree, its class, its text and what a click on it opens (a caption or a block id).
let treeRows = [];
let treeElements = [];

// Texts of the tree in markup: CR and NUL would not come through the parser as they are.
const treeSpecials = /[&<>\r\0]/;

function treeRowsOf(records) {
    // Groups in the order in which their captions first appear in the list.
    const groups = new Map();
    for (const record of records) {
        if (record.type === 'EOF_COMMENTS') continue;
        const caption = captionOfType(record.type || '');
        let members = groups.get(caption);
        if (members === undefined) groups.set(caption, (members = []));
        members.push(record);
    }
    const rows = [];
    for (const [caption, members] of groups) {
        rows.push({ group: true, className: 'tree-group', text: '📂 ' + caption + ' (' + members.length + ')', opens: caption });
        for (const record of members) {
            // A block with structure problems carries the class that shows its mark (⚠).
            const marked = blockMarker(record.id) === '' ? '' : ' has-problems';
            rows.push({ group: false, className: (record.id === activeBlockId ? 'tree-item active' : 'tree-item') + marked,
                        text: record.name || '<Без имени>', opens: record.id });
        }
    }
    return rows;
}

// Draws the whole tree as one piece of markup: ten thousand entries cost far less to parse
// at once than to build node by node.
function drawTree(tree, rows) {
    let html = '';
    const byNode = [];
    for (let index = 0; index < rows.length; index++) {
        const row = rows[index];
        let text = row.text;
        if (treeSpecials.test(text)) {
            byNode.push(index);
            text = '';
        }
        html += '<div class="' + row.className + '">' + text + '</div>';
    }
    tree.innerHTML = html;
    treeElements = Array.from(tree.children);
    for (const index of byNode) treeElements[index].textContent = rows[index].text;
}

// Redraws the tree from configData. When the rows keep their number and kinds (a block opened,
// a name changed), only the changed rows are touched: the others keep their nodes, and the tree
// keeps its scroll position and its layout.
function renderTree() {
    const tree = element('tree');
    const rows = treeRowsOf(configData);
    const before = treeRows;
    const reusable = before.length === rows.length && treeElements.length === rows.length &&
        tree.children.length === rows.length && rows.every((row, index) => row.group === before[index].group);
    if (!reusable) {
        drawTree(tree, rows);
    } else {
        for (let index = 0; index < rows.length; index++) {
            const row = rows[index];
            const old = before[index];
            const node = treeElements[index];
            if (row.className !== old.className) node.className = row.className;
            if (row.text !== old.text) node.textContent = row.text;
        }
    }
    treeRows = rows;
}

// One listener for the whole tree: a group title opens its group, an entry its block.
function openTreeRow(event) {
    const tree = event.currentTarget;
    let node = event.target;
    while (node !== null && node.parentNode !== tree) node = node.parentNode;
    if (node === null) return;
    const index = treeElements.indexOf(node);
    if (index < 0 || index >= treeRows.length) return;
    const row = treeRows[index];
    if (row.group) openCategory(row.opens);
    else openBlock(row.opens);
}

element('tree').addEventListener('click', openTreeRow);
