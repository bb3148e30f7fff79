#!/usr/bin/env python3
"""Writes the subject form panel, assets/scenes/kzc/subject_form.json.

The 112 symptom toggles come from symptoms.tsv (one row per symptom: code, name, label); the
rest of the panel is laid out here so that the whole form keeps one spacing and one palette.
The build does not run this: run it after changing the table or the layout and commit the
scene file it writes.

    python3 tools/form_gen/gen_subject_form.py [output.json]
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DEFAULT_OUT = os.path.join(ROOT, "assets", "scenes", "kzc", "subject_form.json")

# Where the panel sits in the scene; toggle groups are referenced by their full path.
PANEL_PATH = "Canvas/MeasureWindow/InformationInputDialog2"

PRIMARY = "#2f6fdfff"
TEXT = "#1d2733ff"
MUTED = "#5b6776ff"
BACKDROP = "#eef2f7ff"
FIELD = "#f7f9fcff"
BORDER = "#c9d3e0ff"
WARNING = "#d64545ff"
WHITE = "#ffffffff"

PANEL_BOX = [40, 172, 1840, 892]
VIEW_BOX = [24, 84, 1770, 716]
CONTENT_WIDTH = 1740
MARGIN = 32
COLUMN = 420          # one label + field pair
LABEL_WIDTH = 150
FIELD_WIDTH = 240
FIELD_HEIGHT = 52
TOGGLE_HEIGHT = 40
ROW_GAP = 20
HINT_HEIGHT = 28
GRID_COLUMNS = 6
GRID_CELL = [278, 46]

SMOKING = ["不吸烟", "偶尔吸烟", "每天10支以下", "每天10-20支", "每天20支以上"]
DRINKING = ["不饮酒", "偶尔饮酒", "每周1-2次", "每周3次以上"]
MEDICINE = ["无", "抗抑郁药", "抗焦虑药", "安眠药", "抗癫痫药", "其他"]

CONSENT_TEXT = (
    "为进行脑功能检测与结果分析，本机构将收集受检者的学校、年级、班级、学号、姓名、出生日期、"
    "身高、体重、视力、生活习惯、症状与用药等信息，以及检测过程中记录的脑电数据。\n"
    "上述信息仅用于本次检测、分析报告的生成与受检者本人的健康管理，不会用于其他目的，"
    "未经本人或监护人同意不会向第三方提供。\n"
    "信息将以加密方式保存，保存期限届满或本人要求删除时，本机构将及时删除。\n"
    "受检者有权拒绝同意；拒绝同意时将无法进行本次检测。"
)


def read_symptoms(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            code, name, label = line.split("\t")
            rows.append((int(code), name, label))
    codes = [r[0] for r in rows]
    if codes != list(range(1, 57)):
        sys.exit("symptoms.tsv must list the codes 1 to 56 in order")
    return rows


def text(name, box, value, size=24, color=TEXT, align="left", bold=False, active=True):
    node = {"name": name, "box": box, "components": [
        {"type": "Text", "text": value, "fontSize": size, "color": color, "alignment": align, "bold": bold}]}
    if not active:
        node["active"] = False
    return node


# What typing may put into a field; fields not named here take any text.
DECIMAL = {"contentType": "decimalNumber"}
# 20100115 and 2010-01-15 are both birthdays.
BIRTHDAY = {"contentType": "custom", "characterValidation": "allowed", "allowedCharacters": "0123456789-",
            "characterLimit": 10}


def input_field(name, box, placeholder, read_only=False, content=None):
    field = {"type": "InputField", "placeholder": placeholder}
    if read_only:
        field["readOnly"] = True
    if content:
        field.update(content)
    return {"name": name, "box": box, "components": [
        {"type": "Image", "color": FIELD if not read_only else BACKDROP, "cornerRadius": 8},
        field]}


def toggle(name, x, y, width, label, group=None, on=False):
    settings = {"type": "Toggle", "isOn": on}
    if group:
        settings["group"] = PANEL_PATH + "/ToggleGroups/" + group
    return {"name": name, "box": [x, y, width, TOGGLE_HEIGHT], "components": [settings], "children": [
        {"name": "Background", "box": [0, 6, 28, 28], "components": [
            {"type": "Image", "color": BORDER, "cornerRadius": 6}]},
        {"name": "Checkmark", "box": [5, 11, 18, 18], "components": [
            {"type": "Image", "color": PRIMARY, "cornerRadius": 4}]},
        text("Label", [38, 0, width - 38, TOGGLE_HEIGHT], label, size=22),
    ]}


def hint(name, x, y, value, width=FIELD_WIDTH + LABEL_WIDTH):
    return text(name, [x, y, width, HINT_HEIGHT], value, size=20, color=WARNING, active=False)


class Content:
    """Stacks sections from the top of the scrolling content."""

    def __init__(self):
        self.nodes = []
        self.y = 16

    def section(self, title):
        self.nodes.append({"name": title[1], "box": [MARGIN - 16, self.y, CONTENT_WIDTH - 2 * MARGIN + 32, 48],
                           "components": [{"type": "Image", "color": BACKDROP, "cornerRadius": 8}],
                           "children": [text("Title", [16, 0, 900, 48], title[0], size=26, bold=True)]})
        self.y += 48 + ROW_GAP

    def labelled_field(self, column, label, field_name, placeholder, read_only=False, width=FIELD_WIDTH,
                       content=None):
        x = MARGIN + column * COLUMN
        self.nodes.append(text(field_name + "Label", [x, self.y, LABEL_WIDTH, FIELD_HEIGHT], label, color=MUTED))
        self.nodes.append(input_field(field_name, [x + LABEL_WIDTH, self.y, width, FIELD_HEIGHT], placeholder,
                                      read_only, content))
        return x + LABEL_WIDTH

    def toggle_row(self, column, label, toggles, group, width=120):
        """toggles: (control name, label, on) in order; returns the x after the last one."""
        x = MARGIN + column * COLUMN
        self.nodes.append(text(group + "Label", [x, self.y, LABEL_WIDTH, FIELD_HEIGHT], label, color=MUTED))
        x += LABEL_WIDTH
        for name, caption, on in toggles:
            self.nodes.append(toggle(name, x, self.y + 6, width, caption, group, on))
            x += width + 12
        return x

    def next_row(self, height=FIELD_HEIGHT):
        self.y += height + ROW_GAP

    def grid(self, container, entries):
        """entries: (control name, label) laid out in rows of GRID_COLUMNS."""
        rows = (len(entries) + GRID_COLUMNS - 1) // GRID_COLUMNS
        height = rows * GRID_CELL[1]
        children = []
        for i, (name, caption, group) in enumerate(entries):
            col, row = i % GRID_COLUMNS, i // GRID_COLUMNS
            children.append(toggle(name, col * GRID_CELL[0], row * GRID_CELL[1], GRID_CELL[0] - 12, caption, group))
        self.nodes.append({"name": container, "box": [MARGIN, self.y, GRID_COLUMNS * GRID_CELL[0], height],
                           "children": children})
        self.y += height + ROW_GAP


def build(symptoms):
    c = Content()

    c.section(("检测信息", "InspectionSection"))
    x = c.labelled_field(0, "检测人员 *", "MeasurerInputField", "请输入检测人员姓名")
    c.nodes.append(hint("mustInspectorNameText", x, c.y + FIELD_HEIGHT + 2, "请输入检测人员姓名"))
    c.labelled_field(1, "检测日期", "MeasureDateInputField", "", read_only=True)
    c.next_row(FIELD_HEIGHT + HINT_HEIGHT)

    c.section(("受检者信息", "SubjectSection"))
    c.labelled_field(0, "学校", "SchoolInputfield", "请输入学校")
    c.labelled_field(1, "年级", "GradeInputField", "请输入年级")
    c.labelled_field(2, "班级", "ClassInputfield", "请输入班级")
    c.labelled_field(3, "学号", "NumberInputField", "请输入学号")
    c.next_row()
    x = c.labelled_field(0, "姓名 *", "NameInputfield", "请输入姓名")
    c.nodes.append(hint("mustNameText", x, c.y + FIELD_HEIGHT + 2, "请输入姓名"))
    x = c.labelled_field(1, "出生日期 *", "BirthdayInputField", "例如 20100115", content=BIRTHDAY)
    c.nodes.append(hint("mustBirthdayText", x, c.y + FIELD_HEIGHT + 2, "请输入出生日期"))
    c.nodes.append(hint("must8EnterText", x, c.y + FIELD_HEIGHT + 2 + HINT_HEIGHT, "出生日期至少8位 (例如 20100115)",
                        width=440))
    c.toggle_row(2, "性别", [("MaleToggle", "男", False), ("FemaleToggle", "女", True)], "GenderGroup")
    c.next_row(FIELD_HEIGHT + 2 * HINT_HEIGHT)

    c.section(("身体信息", "BodySection"))
    x = c.labelled_field(0, "身高 (cm) *", "HeightInputfield", "请输入身高", content=DECIMAL)
    c.nodes.append(hint("mustHeightText", x, c.y + FIELD_HEIGHT + 2, "请输入身高"))
    x = c.labelled_field(1, "体重 (kg) *", "WeightInputField", "请输入体重", content=DECIMAL)
    c.nodes.append(hint("mustWeightText", x, c.y + FIELD_HEIGHT + 2, "请输入体重"))
    c.labelled_field(2, "左眼视力", "LeftEyeSightInputField", "例如 1.0", content=DECIMAL)
    c.labelled_field(3, "右眼视力", "RightEyeSightInputField", "例如 1.0", content=DECIMAL)
    c.next_row(FIELD_HEIGHT + HINT_HEIGHT)
    c.toggle_row(0, "惯用手", [("RightHandToggle", "右手", True), ("LeftHandToggle", "左手", False)], "HandGroup")
    c.toggle_row(2, "血型", [("AToggle", "A型", True), ("BToggle", "B型", False), ("OToggle", "O型", False),
                           ("ABToggle", "AB型", False)], "BloodTypeGroup", width=100)
    c.next_row()

    c.section(("生活习惯", "HabitSection"))
    smoking_names = ["nonSmokingToggle", "SmokingToggle1", "SmokingToggle2", "SmokingToggle3", "SmokingToggle4"]
    c.toggle_row(0, "吸烟", [(n, l, i == 0) for i, (n, l) in enumerate(zip(smoking_names, SMOKING))],
                 "SmokingGroup", width=200)
    c.next_row()
    drinking_names = ["nonDinkingToggle", "DrinkingToggle", "DrinkingToggle2", "DrinkingToggle3"]
    c.toggle_row(0, "饮酒", [(n, l, i == 0) for i, (n, l) in enumerate(zip(drinking_names, DRINKING))],
                 "DrinkingGroup", width=200)
    c.next_row()

    c.section(("主要症状 (单选)", "MainSymptomSection"))
    c.nodes.append(toggle("HealtyToggle", MARGIN, c.y, 240, "健康 (无症状)", "MainSymptomGroup", on=True))
    c.next_row(TOGGLE_HEIGHT)
    c.grid("MainSymptomGrid", [(name + "Toggle", label, "MainSymptomGroup") for _, name, label in symptoms])
    c.nodes.append(toggle("OtherToggle", MARGIN, c.y + 6, 120, "其他", "MainSymptomGroup"))
    c.nodes.append(input_field("OtherInputField", [MARGIN + 140, c.y, 700, FIELD_HEIGHT], "请输入其他症状"))
    c.next_row()

    c.section(("伴随症状 (可多选)", "AccessorySymptomSection"))
    c.grid("AccessorySymptomGrid", [(name + "Toggle2", label, None) for _, name, label in symptoms])

    c.section(("服用药物 (可多选)", "MedicineSection"))
    medicine_names = ["MedicineToggle"] + ["MedicineToggle%d" % i for i in range(2, 7)]
    x = MARGIN
    for i, (name, label) in enumerate(zip(medicine_names, MEDICINE)):
        c.nodes.append(toggle(name, x, c.y + 6, 160, label, None, on=(i == 0)))
        x += 172
    c.nodes.append(input_field("MedicineInputField", [x, c.y, 560, FIELD_HEIGHT], "请输入其他药物"))
    c.next_row()

    c.section(("备注", "ReferenceSection"))
    c.nodes.append(input_field("ReferenceInputField", [MARGIN, c.y, CONTENT_WIDTH - 2 * MARGIN, FIELD_HEIGHT],
                               "其他需要说明的情况"))
    c.next_row()

    c.section(("个人信息收集与使用同意", "ConsentSection"))
    terms_height = 200
    c.nodes.append({"name": "PersonalInformationScrollView",
                    "box": [MARGIN, c.y, CONTENT_WIDTH - 2 * MARGIN, terms_height],
                    "components": [
                        {"type": "Image", "color": FIELD, "cornerRadius": 8},
                        {"type": "ScrollView", "scrollbar": "./PersonalInformationScrollbar"}],
                    "children": [
                        {"name": "Content", "box": [16, 12, CONTENT_WIDTH - 2 * MARGIN - 56, 320], "children": [
                            text("Terms", [0, 0, CONTENT_WIDTH - 2 * MARGIN - 56, 320], CONSENT_TEXT, size=22,
                                 color=MUTED)]},
                        {"name": "PersonalInformationScrollbar",
                         "box": [CONTENT_WIDTH - 2 * MARGIN - 16, 8, 10, terms_height - 16],
                         "components": [{"type": "Image", "color": BORDER, "cornerRadius": 5},
                                        {"type": "Scrollbar", "value": 1}]}]})
    c.next_row(terms_height)
    c.nodes.append(toggle("PersonalInformationToggle", MARGIN, c.y, 700, "我已阅读并同意上述个人信息的收集与使用 *"))
    c.nodes.append(hint("mustPersonalInformationText", MARGIN + 720, c.y + 6, "请同意个人信息使用", width=400))
    c.next_row(TOGGLE_HEIGHT)

    content_height = c.y + 16
    groups = ["GenderGroup", "HandGroup", "BloodTypeGroup", "SmokingGroup", "DrinkingGroup", "MainSymptomGroup"]
    view_w, view_h = VIEW_BOX[2], VIEW_BOX[3]
    panel_w, panel_h = PANEL_BOX[2], PANEL_BOX[3]
    button_y = panel_h - 84

    return {
        "name": "InformationInputDialog2",
        "box": PANEL_BOX,
        "components": [
            {"type": "Image", "color": WHITE, "cornerRadius": 12},
            {"type": "InformationInputDialog",
             "BM": "Managers/KZCManager",
             "BDM": "Managers/BLEDataManager",
             "tsm": "Managers/TrainSceneManager",
             "informationScrollbar": "./InformationScrollView/InformationScrollbar",
             "PersonalInformationScrollbar":
                 "./InformationScrollView/Content/PersonalInformationScrollView/PersonalInformationScrollbar",
             "mustInspectorNameText": "./InformationScrollView/Content/mustInspectorNameText",
             "mustNameText": "./InformationScrollView/Content/mustNameText",
             "mustBirthdayText": "./InformationScrollView/Content/mustBirthdayText",
             "must8EnterText": "./InformationScrollView/Content/must8EnterText",
             "mustHeightText": "./InformationScrollView/Content/mustHeightText",
             "mustWeightText": "./InformationScrollView/Content/mustWeightText",
             "mustPersonalInformationText": "./InformationScrollView/Content/mustPersonalInformationText",
             "CompleteButton": "./CompleteButton"}],
        "children": [
            {"name": "ToggleGroups", "children": [
                {"name": g, "components": [{"type": "ToggleGroup", "allowSwitchOff": False}]} for g in groups]},
            text("Title", [32, 18, 800, 52], "受检者信息录入", size=34, bold=True),
            text("Subtitle", [panel_w - 632, 26, 600, 40], "标 * 的项目为必填项，完成前请勾选个人信息使用同意",
                 size=20, color=MUTED, align="right"),
            {"name": "InformationScrollView", "box": VIEW_BOX,
             "components": [{"type": "ScrollView", "scrollbar": "./InformationScrollbar"}],
             "children": [
                 {"name": "Content", "box": [0, 0, CONTENT_WIDTH, content_height], "children": c.nodes},
                 {"name": "InformationScrollbar", "box": [view_w - 14, 0, 10, view_h],
                  "components": [{"type": "Image", "color": BORDER, "cornerRadius": 5},
                                 {"type": "Scrollbar", "value": 1}]}]},
            {"name": "ResetButton", "box": [panel_w - 496, button_y, 220, 60], "components": [
                {"type": "Image", "color": BACKDROP, "cornerRadius": 10},
                {"type": "Button", "onClick": [{"target": PANEL_PATH, "method": "OnInitClicked"}]}],
             "children": [text("Text", [0, 0, 220, 60], "重置", size=26, align="center")]},
            {"name": "CompleteButton", "box": [panel_w - 252, button_y, 220, 60], "components": [
                {"type": "Image", "color": PRIMARY, "cornerRadius": 10},
                {"type": "Button"}],
             "children": [text("Text", [0, 0, 220, 60], "完成", size=26, color=WHITE, align="center", bold=True)]},
        ],
    }


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT
    panel = build(read_symptoms(os.path.join(HERE, "symptoms.tsv")))
    data = json.dumps(panel, ensure_ascii=False, indent=1) + "\n"
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(data)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
