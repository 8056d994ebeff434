#!/usr/bin/env python3
"""Writes a realistic ZOLM configuration of a chosen size, the same bytes for the same arguments.
The block shapes are those of examples/main.zolm.

    generate.py --seed N --mb M --out FILE         blocks until the file holds M x 10^6 bytes
    generate.py --seed N --blocks K --out FILE     exactly K blocks
    options:    --big-lines L                      the first document holds exactly L content lines
                --shape long|short                 the block shapes (default long, below)

The blocks follow the shapes of the sample configuration: catalogues and documents with fields,
table parts, movements and logic sections, registers, a chart of accounts, roles, users, API
routes, schedules, reports with queries, procedures, print templates and menus, each with a
comment in front. Every ten blocks hold two documents and two catalogues, so a file of K blocks
has exactly K/5 documents when K is a multiple of ten. The output is well formed (every
construct closed), valid UTF-8, with LF line ends, and already in the writer's layout (four
spaces per level, one empty line after each block), so a load and a save leave it as it is.

Shapes: "long" (the default) gives documents with many fields and logic, reports with one long
query line and print templates of long markup lines, about 57 bytes per line and 1,100 bytes per
block. "short" gives what most real configurations hold: small blocks of short lines (fields,
columns, logic, short markup) like those of the sample, about 40 bytes per line and 15 lines per
block, so that 50 MB hold about 1.2 million lines in 80,000 blocks. The long shape's bytes are the
same as before the short one existed.
"""

import argparse
import random
import sys

MB = 1_000_000

WORDS = (
    "Товар Склад Контрагент Договор Организация Подразделение Сотрудник Касса Банк Счет Валюта "
    "Партия Заказ Поставка Отгрузка Возврат Остаток Цена Скидка Налог Статья Проект Маршрут "
    "Упаковка Серия Сертификат Адрес Регион Филиал Смена Касса Тариф Услуга Заявка Акт Накладная"
).split()
ADJECTIVES = "Основной Входящий Исходящий Розничный Оптовый Складской Учетный Плановый Сводный".split()
SCALAR_TYPES = ("СТРОКА", "ЧИСЛО", "ЧИСЛО 15.2", "ДАТА", "ДАТАВРЕМЯ", "БУЛЕВО", "ФАЙЛ", "ТЕКСТ")
CAPTIONS = ("Записать", "Провести", "Записать и закрыть", "Печать", "Отменить", "Удалить",
            "Заполнить", "Обновить")
SURNAMES = "Иванов Петров Сидоров Кузнецов Смирнов Попов Соколов Лебедев Новиков Морозов".split()
FIRST_NAMES = "Анна Мария Ольга Елена Ирина Алексей Сергей Дмитрий Андрей Павел".split()

# Block kinds of every group of ten; the order inside a group is shuffled.
GROUP = ("ДОКУМЕНТ", "ДОКУМЕНТ", "КОЛЛЕКЦИЯ", "КОЛЛЕКЦИЯ", "ЖУРНАЛ", "ОТЧЁТ", "ПРОЦЕДУРА",
         "ШАБЛОН", "ПРОЧЕЕ", "ПРОЧЕЕ")
OTHER = ("РОЛЬ", "ПОЛЬЗОВАТЕЛЬ", "API", "РАСПИСАНИЕ", "МЕНЮ", "ПЛАН_СЧЕТОВ", "СХЕМА_ДАННЫХ",
         "НАСТРОЙКИ")
CLOSER = {"РОЛЬ": "КОНЕЦ_РОЛИ", "ПОЛЬЗОВАТЕЛЬ": "КОНЕЦ_ПОЛЬЗОВАТЕЛЯ",
          "РАСПИСАНИЕ": "КОНЕЦ_РАСПИСАНИЯ"}


class Writer:
    """Collects the lines of one block's content with the writer's indentation."""

    def __init__(self):
        self.lines = []
        self.depth = 1

    def line(self, text):
        self.lines.append("    " * self.depth + text if text else "")

    def open(self, text):
        self.line(text)
        self.depth += 1

    def close(self, word="КОНЕЦ"):
        self.depth -= 1
        self.line(word)


class Generator:
    def __init__(self, seed):
        self.rnd = random.Random(seed)
        self.serial = 0
        self.other = 0

    def name(self):
        self.serial += 1
        return self.rnd.choice(ADJECTIVES) + self.rnd.choice(WORDS) + str(self.serial)

    def ident(self):
        return self.rnd.choice(WORDS) + self.rnd.choice(WORDS)

    def field_type(self):
        if self.rnd.random() < 0.3:
            return "ВЫБОР " + self.rnd.choice(("Справочник.", "Документ.")) + self.ident()
        return self.rnd.choice(SCALAR_TYPES)

    # Pieces shared by several block kinds.

    def fields(self, w, count):
        for _ in range(count):
            w.line(f"ПОЛЕ {self.ident()} {self.field_type()}")

    def table_part(self, w, columns):
        w.open(f"ТАБЛИЧНАЯЧАСТЬ {self.ident()}")
        for _ in range(columns):
            w.line(f"КОЛОНКА {self.ident()} {self.field_type()}")
        w.close()

    def logic(self, w, statements):
        w.open("ЛОГИКА")
        w.open(self.rnd.choice(("ПРИ СОЗДАНИИ", "ПРИ ЗАПИСИ", "ПРИ ПРОВЕДЕНИИ",
                                "ПРИ ИЗМЕНЕНИИ Количество")))
        for _ in range(statements):
            roll = self.rnd.random()
            if roll < 0.25:
                w.open(f"ЕСЛИ {self.ident()} > {self.rnd.randint(0, 999)} ТОГДА")
                w.line(f'ОШИБКА "Проверьте поле {self.ident()} & <сумму>"')
                w.close()
            elif roll < 0.4:
                w.open(f"ЦИКЛ ДЛЯ КАЖДОГО Строка ИЗ {self.ident()}")
                w.line("Строка.Сумма = Строка.Количество * Строка.Цена")
                w.close()
            elif roll < 0.5:
                w.open("ПОПЫТКА")
                w.line(f"ВЫЗВАТЬ Пересчитать{self.ident()}(Объект)")
                w.close("КОНЕЦ_ПОПЫТКИ")
            else:
                w.line(f"{self.ident()} = {self.ident()} + {self.rnd.randint(1, 100)}")
        w.close()
        w.close()

    def buttons(self, w, count):
        for _ in range(count):
            w.line(f'КНОПКА "{self.rnd.choice(CAPTIONS)}" {self.ident()}')

    # One content per block kind.

    def document(self, w):
        self.fields(w, self.rnd.randint(3, 9))
        w.line(f'АВТОНУМЕРАЦИЯ "{self.ident()[:3].upper()}-{{YYYY}}-{{0000}}" ПОЛЕ Номер')
        for _ in range(self.rnd.randint(1, 2)):
            self.table_part(w, self.rnd.randint(2, 6))
        if self.rnd.random() < 0.5:
            w.line(f"ВВОД_НА_ОСНОВАНИИ {self.ident()}")
        w.line(f"ДВИЖЕНИЕ {self.ident()} ПРИХОД ПОЛЯ Склад=Склад, Сумма=Сумма")
        if self.rnd.random() < 0.5:
            w.line(f"ДВИЖЕНИЕ БухгалтерскиеПроводки ДЕБЕТ {self.rnd.randint(10, 99)} КРЕДИТ "
                   f"{self.rnd.randint(10, 99)} ПОЛЯ Сумма=Сумма")
        self.buttons(w, self.rnd.randint(1, 3))
        self.logic(w, self.rnd.randint(2, 6))

    def catalogue(self, w):
        self.fields(w, self.rnd.randint(2, 8))
        if self.rnd.random() < 0.5:
            self.table_part(w, self.rnd.randint(1, 4))
        self.buttons(w, 1)
        if self.rnd.random() < 0.5:
            self.logic(w, self.rnd.randint(1, 3))

    def register(self, w):
        for _ in range(self.rnd.randint(2, 4)):
            w.line(f"ИЗМЕРЕНИЕ {self.ident()} ВЫБОР Справочник.{self.ident()}")
        for _ in range(self.rnd.randint(1, 3)):
            w.line(f"РЕСУРС {self.ident()} ЧИСЛО 15.{self.rnd.choice((0, 2, 3))}")

    def report(self, w):
        for _ in range(self.rnd.randint(1, 3)):
            w.line(f"ПАРАМЕТР {self.ident()} {self.field_type()}")
        table = self.ident()
        w.line(f'ЗАПРОС "SELECT {self.ident()}, SUM(Сумма) AS Итого FROM {table} '
               f"WHERE Дата >= :Начало AND Дата < :Конец GROUP BY 1 ORDER BY Итого DESC\"")
        self.buttons(w, 1)

    def procedure(self, w):
        # Code straight in the block, as in the sample's procedures.
        w.line(f"# {self.rnd.choice(('Пересчёт', 'Проверка', 'Заполнение'))} по правилам учёта, "
               f"версия {self.rnd.randint(1, 9)}")
        w.line(f"Коэффициент = {self.rnd.randint(1, 3)}.{self.rnd.randint(0, 99):02d}")
        for _ in range(self.rnd.randint(2, 5)):
            w.open(f"ЦИКЛ ДЛЯ КАЖДОГО Строка ИЗ {self.ident()}")
            w.open(f"ЕСЛИ Строка.{self.ident()} < {self.rnd.randint(0, 99)}")
            w.line(f'ОШИБКА "Недостаточно: " + Строка.{self.ident()}')
            w.close()
            w.line("Строка.Сумма = Окр(Строка.Цена * Коэффициент, 2)")
            w.close()
        w.line(f'Сообщить("Обработка {self.ident()} завершена")')

    def template(self, w):
        # Markup as written, from the left margin: the writer keeps a template's lines as they
        # are. No line starts with a keyword, so the nesting stays flat.
        def line(indent, text):
            w.lines.append("  " * indent + text)
        line(0, "<html>")
        line(0, "<head>")
        line(1, '<meta charset="utf-8">')
        line(1, "<style>")
        line(2, "body { font-family: Arial, sans-serif; font-size: 12px; }")
        line(2, "td, th { border: 1px solid #000; padding: 4px; }")
        line(1, "</style>")
        line(0, "</head>")
        line(0, '<body onload="window.print()">')
        line(1, f"<h2>{self.ident()} № {{Номер}} от {{Дата}}</h2>")
        line(1, f"<p>Контрагент: {{{self.ident()}}} &laquo;{self.ident()}&raquo;</p>")
        line(1, "<table>")
        line(2, "<tr>" + "".join(f"<th>{self.ident()}</th>" for _ in range(4)) + "</tr>")
        for _ in range(self.rnd.randint(1, 4)):
            line(2, "<tr>" + "".join(f"<td>{{{self.ident()}}}</td>" for _ in range(4)) + "</tr>")
        line(1, "</table>")
        line(1, "<p><b>Итого к оплате: {СуммаДокумента} руб.</b></p>")
        line(0, "</body>")
        line(0, "</html>")

    def role(self, w):
        for _ in range(self.rnd.randint(2, 6)):
            w.line(f"ДОСТУП {self.ident()} ЧТЕНИЕ, ДОБАВЛЕНИЕ, ИЗМЕНЕНИЕ")
        w.line(f"ОГРАНИЧЕНИЕ_ДОСТУПА {self.ident()} ГДЕ Организация = ТекущаяОрганизация()")

    def user(self, w):
        first, last = self.rnd.choice(FIRST_NAMES), self.rnd.choice(SURNAMES)
        w.line(f'ПАРОЛЬ "$2y$10${self.rnd.getrandbits(192):048x}"')
        w.line(f"ПОЛНОЕ_ИМЯ {last} {first}")
        w.line(f"ЭЛЕКТРОННАЯ_ПОЧТА user{self.serial}@example.org")
        w.line(f"ТЕЛЕФОН +7 (9{self.rnd.randint(10, 99)}) {self.rnd.randint(100, 999)}-"
               f"{self.rnd.randint(10, 99)}-{self.rnd.randint(10, 99)}")
        w.line(f"РОЛЬ {self.ident()}")

    def api(self, w):
        for _ in range(self.rnd.randint(1, 3)):
            w.open(f'API_ЭНДПОИНТ "/api/v1/{self.ident().lower()}"')
            w.line(self.rnd.choice(("МЕТОД GET", "МЕТОД POST")))
            w.line(f"ОБЪЕКТ {self.ident()}")
            w.close("КОНЕЦ_ЭНДПОИНТА")

    def schedule(self, w):
        w.line(f'КРОН "{self.rnd.randint(0, 59)} {self.rnd.randint(0, 23)} * * *"')
        w.line(f"ВЫЗВАТЬ Обработать{self.ident()}")

    def menu(self, w):
        for _ in range(self.rnd.randint(1, 3)):
            w.open(f'ГРУППА "{self.ident()}"')
            self.buttons(w, self.rnd.randint(2, 4))
            w.close()

    def chart(self, w):
        for _ in range(self.rnd.randint(3, 8)):
            w.line(f'СЧЕТ {self.rnd.randint(10, 99)} "{self.ident()}"')
            w.line(f"СУБКОНТО {self.ident()} ВЫБОР Справочник.{self.ident()}")

    def schema(self, w):
        for _ in range(self.rnd.randint(2, 6)):
            w.line(f"ПОЛЕ {self.ident()} {self.field_type()}")

    def settings(self, w):
        w.line(f'ПОЛЕ НазваниеОрганизации СТРОКА "ООО {self.ident()}"')
        w.line("ПОЛЕ ОсновнаяВалюта ВЫБОР Справочник.Валюты")

    def builders(self):
        return {"ДОКУМЕНТ": self.document, "КОЛЛЕКЦИЯ": self.catalogue, "ЖУРНАЛ": self.register,
                "ОТЧЁТ": self.report, "ПРОЦЕДУРА": self.procedure, "ШАБЛОН": self.template,
                "РОЛЬ": self.role, "ПОЛЬЗОВАТЕЛЬ": self.user, "API": self.api,
                "РАСПИСАНИЕ": self.schedule, "МЕНЮ": self.menu, "ПЛАН_СЧЕТОВ": self.chart,
                "СХЕМА_ДАННЫХ": self.schema, "НАСТРОЙКИ": self.settings}

    # Whole blocks.

    def block(self, kind, big_lines=0):
        if kind == "ПРОЧЕЕ":
            kind = OTHER[self.other % len(OTHER)]
            self.other += 1
        w = Writer()
        self.builders()[kind](w)
        if big_lines:
            self.grow(w, big_lines)
        name = "" if kind == "НАСТРОЙКИ" else self.name()
        header = f"{kind} {name}" if name else kind
        comment = f"# --- {self.rnd.choice(ADJECTIVES)} объект: {name or kind} ---"
        return "\n".join([comment, header, *w.lines, CLOSER.get(kind, "КОНЕЦ"), "", ""])

    def grow(self, w, total):
        """Makes a document's content exactly `total` lines long: more fields, table parts,
        movements and logic sections, then single fields up to the count."""
        if len(w.lines) > total:
            w.lines = []
        pieces = (lambda: self.fields(w, self.rnd.randint(3, 6)),
                  lambda: self.table_part(w, self.rnd.randint(2, 6)),
                  lambda: self.logic(w, self.rnd.randint(2, 6)),
                  lambda: self.buttons(w, 1),
                  lambda: w.line(f"ДВИЖЕНИЕ {self.ident()} РАСХОД ПОЛЯ Сумма=Сумма"))
        while total - len(w.lines) > 40:  # no piece is longer than that
            self.rnd.choice(pieces)()
        while len(w.lines) < total:
            w.line(f"ПОЛЕ {self.ident()} {self.field_type()}")


class ShortGenerator(Generator):
    """Blocks of the sample's size: a handful of fields and columns, a short logic section,
    queries and markup cut into short lines. Roles, users, routes, schedules, menus, charts and
    settings already have short lines and keep the long shape's contents."""

    def short_logic(self, w, statements):
        w.open("ЛОГИКА")
        w.open(self.rnd.choice(("ПРИ СОЗДАНИИ", "ПРИ ЗАПИСИ", "ПРИ ПРОВЕДЕНИИ")))
        for _ in range(statements):
            roll = self.rnd.random()
            if roll < 0.3:
                w.open(f"ЕСЛИ {self.rnd.choice(WORDS)} > {self.rnd.randint(0, 99)} ТОГДА")
                w.line(f'ОШИБКА "Проверьте {self.rnd.choice(WORDS)}"')
                w.close()
            elif roll < 0.4:
                w.line(f"ВЫЗВАТЬ Пересчитать{self.rnd.choice(WORDS)}")
            else:
                w.line(f"{self.rnd.choice(WORDS)} = {self.rnd.choice(WORDS)} + {self.rnd.randint(1, 9)}")
        w.close()
        w.close()

    def short_fields(self, w, count):
        for _ in range(count):
            w.line(f"ПОЛЕ {self.ident()} {self.rnd.choice(SCALAR_TYPES)}"
                   if self.rnd.random() < 0.75 else f"ПОЛЕ {self.rnd.choice(WORDS)} ВЫБОР {self.rnd.choice(WORDS)}")

    def short_table_part(self, w, columns):
        w.open(f"ТАБЛИЧНАЯЧАСТЬ {self.rnd.choice(WORDS)}")
        for _ in range(columns):
            w.line(f"КОЛОНКА {self.rnd.choice(WORDS)} {self.rnd.choice(SCALAR_TYPES)}")
        w.close()

    def document(self, w):
        self.short_fields(w, self.rnd.randint(3, 7))
        self.short_table_part(w, self.rnd.randint(2, 4))
        if self.rnd.random() < 0.3:
            w.line(f"ВВОД_НА_ОСНОВАНИИ {self.ident()}")
        w.line(f"ДВИЖЕНИЕ {self.rnd.choice(WORDS)} {self.rnd.choice(('ПРИХОД', 'РАСХОД'))}")
        self.buttons(w, 1)
        self.short_logic(w, self.rnd.randint(1, 3))

    def catalogue(self, w):
        self.short_fields(w, self.rnd.randint(3, 8))
        if self.rnd.random() < 0.4:
            self.short_table_part(w, self.rnd.randint(1, 3))
        if self.rnd.random() < 0.3:
            self.short_logic(w, 1)

    def register(self, w):
        for _ in range(self.rnd.randint(2, 4)):
            w.line(f"ИЗМЕРЕНИЕ {self.rnd.choice(WORDS)} ВЫБОР {self.rnd.choice(WORDS)}")
        for _ in range(self.rnd.randint(2, 4)):
            w.line(f"РЕСУРС {self.rnd.choice(WORDS)} ЧИСЛО")

    def report(self, w):
        for _ in range(self.rnd.randint(2, 4)):
            w.line(f"ПАРАМЕТР {self.rnd.choice(WORDS)} {self.rnd.choice(SCALAR_TYPES)}")
        w.line(f'ЗАПРОС "SELECT * FROM {self.ident()}"')
        for _ in range(self.rnd.randint(2, 5)):
            w.line(f"КОЛОНКА {self.rnd.choice(WORDS)} ЧИСЛО")
        self.buttons(w, 1)

    def procedure(self, w):
        w.line(f"# {self.rnd.choice(('Пересчёт', 'Проверка', 'Заполнение'))} остатков")
        w.line(f"Коэффициент = {self.rnd.randint(1, 3)}.{self.rnd.randint(0, 99):02d}")
        for _ in range(self.rnd.randint(1, 3)):
            w.open(f"ЦИКЛ ДЛЯ КАЖДОГО Строка ИЗ {self.rnd.choice(WORDS)}")
            w.open(f"ЕСЛИ Строка.{self.rnd.choice(WORDS)} < {self.rnd.randint(0, 99)}")
            w.line(f"Строка.{self.rnd.choice(WORDS)} = 0")
            w.close()
            w.line("Строка.Сумма = Строка.Цена * 2")
            w.close()

    def template(self, w):
        def line(indent, text):
            w.lines.append("  " * indent + text)
        line(0, "<html>")
        line(0, '<body onload="window.print()">')
        line(1, f"<h2>{self.rnd.choice(WORDS)} № {{Номер}}</h2>")
        line(1, "<table>")
        for _ in range(self.rnd.randint(2, 4)):
            line(2, "<tr>")
            for _ in range(2):
                line(3, f"<td>{{{self.rnd.choice(WORDS)}}}</td>")
            line(2, "</tr>")
        line(1, "</table>")
        line(0, "</body>")
        line(0, "</html>")


SHAPES = {"long": Generator, "short": ShortGenerator}


def generate(seed, limit_bytes, limit_blocks, big_lines, out, shape="long"):
    gen = SHAPES[shape](seed)
    head = (f"# Конфигурация ZOLM: тестовая база (seed {seed})\n"
            "# Сформировано генератором для замеров производительности\n")
    out.write(head.encode())
    size, blocks, big_done = len(head.encode()), 0, big_lines == 0
    while True:
        group = list(GROUP)
        gen.rnd.shuffle(group)
        for kind in group:
            if (limit_blocks and blocks >= limit_blocks) or (limit_bytes and size >= limit_bytes):
                tail = "# Конец конфигурации\n".encode()
                out.write(tail)
                return blocks, size + len(tail)
            big = 0
            if not big_done and kind == "ДОКУМЕНТ":
                big, big_done = big_lines, True
            data = gen.block(kind, big).encode()
            out.write(data)
            size += len(data)
            blocks += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--mb", type=float, help="size in MB (10^6 bytes)")
    parser.add_argument("--blocks", type=int, help="number of blocks")
    parser.add_argument("--big-lines", type=int, default=0,
                        help="content lines of the first document")
    parser.add_argument("--shape", choices=sorted(SHAPES), default="long",
                        help="long lines (default) or short lines like the sample's")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if (args.mb is None) == (args.blocks is None):
        parser.error("give exactly one of --mb and --blocks")
    limit_bytes = int(args.mb * MB) if args.mb is not None else 0
    with open(args.out, "wb") as out:
        blocks, size = generate(args.seed, limit_bytes, args.blocks or 0, args.big_lines, out,
                                args.shape)
    print(f"{args.out}: {blocks} blocks, {size} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
