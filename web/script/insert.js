// Element insertion: the add-element dialog, which puts a ready-made content line at the caret of
// the content field.

function showAddContentModal() {
    document.getElementById('add-content-modal').classList.remove('hidden');
}

function closeAddContentModal() {
    document.getElementById('add-content-modal').classList.add('hidden');
}

function confirmAddContent() {
    // Option values write their line breaks as the two characters \n.
    let text = document.getElementById('add-content-keyword').value.replaceAll('\\n', '\n');
    if (!text.includes('\n')) text += 'ИмяЗначение\n';
    else if (!text.endsWith('\n')) text += '\n';

    // Replaces the selection (or inserts at the caret) and leaves the caret after the text,
    // without moving the focus to the field.
    const area = document.getElementById('edit-content');
    area.setRangeText(text, area.selectionStart, area.selectionEnd, 'end');

    closeAddContentModal();
    updatePreviewLive();
}
