// How the page names blocks: the group caption of each block type in the tree and the category
// view, and the caption of one block in lists (problems, where a block is used, versions).

// Block type -> group caption in the tree. A type missing here is its own caption.
const categoryMap = Object.freeze({
    'НАСТРОЙКИ': 'Настройки системы',
    'РОЛЬ': 'Роли и Права',
    'ПОЛЬЗОВАТЕЛЬ': 'Пользователи',
    'КОЛЛЕКЦИЯ': 'Справочники',
    'ДОКУМЕНТ': 'Документы',
    'ЖУРНАЛ': 'Регистры / Журналы',
    'ПЛАН_СЧЕТОВ': 'Бухгалтерия',
    'API': 'API Интеграции',
    'СХЕМА_ДАННЫХ': 'Схемы Данных',
    'ПРОЦЕДУРА': 'Процедуры (Код)',
    'РАСПИСАНИЕ': 'Фоновые задания',
    'ОТЧЁТ': 'Отчеты',
    'МЕНЮ': 'Интерфейс',
    'ШАБЛОН': 'Печатные формы',
    'EOF_COMMENTS': 'Служебные данные',
});

export function captionOfType(type) {
    return Object.hasOwn(categoryMap, type) ? categoryMap[type] : type;
}

// "ДОКУМЕНТ Приход", "МЕНЮ <Без имени>"; the lines after the last block have a caption of their own.
export function blockCaption(block) {
    if (block.type === 'EOF_COMMENTS') return 'Строки в конце файла';
    return (block.type || '') + ' ' + (block.name || '<Без имени>');
}
