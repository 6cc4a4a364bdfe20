#!/usr/bin/env python3
"""Writes the factory preset files from the readable bank description (bank.txt).

    python3 tools/presetgen/presetgen.py            # rewrite resources/presets
    python3 tools/presetgen/presetgen.py --check    # verify the description and the files

bank.txt holds family templates and one line per preset:

    family pad = saw1 pulse1 pwm56 ...        a template, built on the instrument defaults
    [Torval Factory]                           the folder of the presets below
    Amber Haze | pad | cut58 res24 att88       name | family | changes to the family

A change is a short code followed by its value (see CODES). Every preset names all the
sound parameters (the performance settings are left to the player), with values written
the way the instrument writes them ("48.0").
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
BANK = os.path.join(HERE, "bank.txt")
OUT = os.path.join(ROOT, "resources", "presets")

# Sound parameters: id, default, lowest, highest.
SOUND = [
    ("lfo_rate", 40, 0, 127), ("lfo_delay", 0, 0, 127), ("range", 1, 0, 2),
    ("dco_lfo", 0, 0, 127), ("dco_pwm", 40, 0, 127), ("pwm_src", 1, 0, 1),
    ("wave_pulse", 0, 0, 1), ("wave_saw", 1, 0, 1), ("dco_sub", 0, 0, 127),
    ("dco_noise", 0, 0, 127), ("hpf", 1, 0, 3), ("vcf_freq", 90, 0, 127),
    ("vcf_res", 20, 0, 127), ("vcf_env", 40, 0, 127), ("vcf_pol", 0, 0, 1),
    ("vcf_lfo", 0, 0, 127), ("vcf_kybd", 64, 0, 127), ("vca_mode", 0, 0, 1),
    ("vca_level", 100, 0, 127), ("env_a", 10, 0, 127), ("env_d", 60, 0, 127),
    ("env_s", 90, 0, 127), ("env_r", 40, 0, 127), ("porta", 0, 0, 127),
    ("chorus", 1, 0, 2), ("satch", 0, 0, 127), ("del_time", 50, 0, 127),
    ("del_fb", 40, 0, 127), ("del_mix", 0, 0, 127), ("rev_time", 50, 0, 127),
    ("rev_size", 60, 0, 127), ("rev_mix", 0, 0, 127), ("master", 100, 0, 127),
]
LIMITS = {pid: (lo, hi) for pid, _, lo, hi in SOUND}

CODES = {
    "lfo": "lfo_rate", "ldly": "lfo_delay", "oct": "range", "vib": "dco_lfo",
    "pwm": "dco_pwm", "pwmlfo": "pwm_src", "pulse": "wave_pulse", "saw": "wave_saw",
    "sub": "dco_sub", "noise": "dco_noise", "hpf": "hpf", "cut": "vcf_freq",
    "res": "vcf_res", "env": "vcf_env", "inv": "vcf_pol", "wah": "vcf_lfo",
    "kbd": "vcf_kybd", "gate": "vca_mode", "vca": "vca_level", "att": "env_a",
    "dec": "env_d", "sus": "env_s", "rel": "env_r", "glide": "porta", "cho": "chorus",
    "sat": "satch", "dtime": "del_time", "dfb": "del_fb", "dmix": "del_mix",
    "rtime": "rev_time", "rsize": "rev_size", "rmix": "rev_mix", "vol": "master",
}
# pwm_src is stored as 0 = LFO, 1 = manual; "pwmlfo1" reads better than "pwmsrc0".
INVERTED = {"pwmlfo"}

FOLDERS = {"Torval Factory": 171, "106 Factory": 128}


def fail(line_no, message):
    sys.exit(f"bank.txt:{line_no}: {message}")


def apply_changes(values, text, line_no):
    for token in text.split():
        m = re.fullmatch(r"([a-z]+)(\d+)", token)
        if not m or m.group(1) not in CODES:
            fail(line_no, f"unknown change '{token}'")
        code, number = m.group(1), int(m.group(2))
        pid = CODES[code]
        if code in INVERTED:
            number = 1 - number
        lo, hi = LIMITS[pid]
        if not lo <= number <= hi:
            fail(line_no, f"'{token}' outside {lo}..{hi}")
        values[pid] = number


def read_bank():
    defaults = {pid: value for pid, value, _, _ in SOUND}
    families = {}
    presets = []
    folder = None
    with open(BANK, encoding="utf-8") as f:
        for line_no, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            m = re.fullmatch(r"family\s+(\w+)\s*=\s*(.*)", line)
            if m:
                values = dict(defaults)
                apply_changes(values, m.group(2), line_no)
                families[m.group(1)] = values
                continue
            m = re.fullmatch(r"\[(.+)\]", line)
            if m:
                folder = m.group(1)
                if folder not in FOLDERS:
                    fail(line_no, f"unknown folder {folder}")
                continue
            parts = [p.strip() for p in line.split("|")]
            if len(parts) != 3 or folder is None:
                fail(line_no, "expected 'name | family | changes' inside a folder")
            name, family, changes = parts
            if family not in families:
                fail(line_no, f"unknown family {family}")
            if not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9 '\-]*", name):
                fail(line_no, f"bad preset name '{name}'")
            values = dict(families[family])
            apply_changes(values, changes, line_no)
            presets.append((folder, name, values, line_no))
    return presets


def check(presets):
    for folder, count in FOLDERS.items():
        got = sum(1 for p in presets if p[0] == folder)
        if got != count:
            sys.exit(f"{folder}: {got} presets, expected {count}")
    names = {}
    sounds = {}
    for folder, name, values, line_no in presets:
        key = (folder, name.lower())
        if key in names:
            fail(line_no, f"name '{name}' already used on line {names[key]}")
        names[key] = line_no
        sound = tuple(values[pid] for pid, _, _, _ in SOUND)
        if sound in sounds:
            fail(line_no, f"same sound as line {sounds[sound]}")
        sounds[sound] = line_no
    if not any(p[0] == "Torval Factory" and p[1] == "Init" for p in presets):
        sys.exit("the bank needs Torval Factory/Init")


def preset_text(name, values):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", f'<PARAMS preset_name="{name}">']
    for pid in sorted(values):
        lines.append(f'  <PARAM id="{pid}" value="{float(values[pid]):.1f}"/>')
    lines.append("</PARAMS>")
    return "\n".join(lines) + "\n"


def write(presets):
    wanted = set()
    for folder, name, values, _ in presets:
        path = os.path.join(OUT, folder, name + ".tv16preset")
        wanted.add(path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        text = preset_text(name, values)
        old = None
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                old = f.read()
        if old != text:
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
    for folder in FOLDERS:
        base = os.path.join(OUT, folder)
        for entry in os.listdir(base):
            path = os.path.join(base, entry)
            if entry.endswith(".tv16preset") and path not in wanted:
                os.remove(path)


def stale(presets):
    wanted = {}
    for folder, name, values, _ in presets:
        wanted[os.path.join(OUT, folder, name + ".tv16preset")] = preset_text(name, values)
    result = []
    for path, text in wanted.items():
        if not os.path.exists(path) or open(path, encoding="utf-8", newline="").read() != text:
            result.append(path)
    for folder in FOLDERS:
        base = os.path.join(OUT, folder)
        for entry in os.listdir(base) if os.path.isdir(base) else []:
            path = os.path.join(base, entry)
            if path not in wanted:
                result.append(path)
    return result


def main():
    presets = read_bank()
    check(presets)
    if "--check" in sys.argv:
        out_of_date = stale(presets)
        for path in out_of_date:
            print("out of date:", os.path.relpath(path, ROOT))
        if out_of_date:
            sys.exit(1)
    else:
        write(presets)
    print(f"{len(presets)} presets")


if __name__ == "__main__":
    main()
