#!/usr/bin/env python3
"""Writes the mixed-language benchmark corpus for the tokenizer benchmarks.

    python3 bench/tokens_corpus.py OUT [MEGABYTES]

Deterministic: English prose (the licence texts every Debian system ships), C and
C++ source (the system headers), and generated sentences in German, French,
Russian, Greek, Arabic, Hindi, Chinese, Japanese and Korean with digits and emoji,
interleaved paragraph by paragraph.
"""
import glob, os, random, sys

out, megabytes = sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
rnd = random.Random(1234)

def paragraphs(paths, limit):
    got, size = [], 0
    for p in sorted(paths):
        try:
            text = open(p, encoding="utf-8").read()
        except (OSError, UnicodeDecodeError):
            continue
        for para in text.split("\n\n"):
            if para.strip():
                got.append(para)
                size += len(para.encode())
        if size > limit:
            break
    return got

budget = int(megabytes * 1e6)
english = paragraphs(glob.glob("/usr/share/common-licenses/*"), budget // 3)
code = paragraphs(glob.glob("/usr/include/c++/12/bits/*.h") + glob.glob("/usr/include/*.h"), budget // 3)
words = {
    "de": "Straße Größe über Mädchen schön Käse Brücke fünf Tür heißen Bär Übung".split(),
    "fr": "élève garçon où déjà très naïve cœur forêt hôpital ça été là".split(),
    "ru": "привет мир как дела хорошо спасибо большой город время работа".split(),
    "el": "καλημέρα κόσμος ευχαριστώ θάλασσα ήλιος φίλος σπίτι νερό".split(),
    "ar": "مرحبا بالعالم كيف حالك شكرا كثيرا مدينة كبيرة وقت عمل".split(),
    "hi": "नमस्ते दुनिया आप कैसे हैं धन्यवाद बड़ा शहर समय काम".split(),
    "zh": "你好 世界 今天 天气 很好 我们 一起 学习 中文 谢谢".split(),
    "ja": "こんにちは 世界 今日は いい 天気 ですね ありがとう 東京 日本語".split(),
    "ko": "안녕하세요 세계 오늘 날씨 좋네요 감사합니다 서울 한국어".split(),
}
emoji = ["😀", "👍🏽", "🇯🇵", "❤️", "👩‍👩‍👧‍👦", "🎉"]
mixed, size = [], 0
while size < budget // 3:
    lang = rnd.choice(list(words))
    sep = "" if lang in ("zh", "ja") else " "
    n = rnd.randint(8, 40)
    sentence = sep.join(rnd.choice(words[lang]) for _ in range(n))
    if rnd.random() < 0.3:
        sentence += f" {rnd.randint(0, 10**6)} {rnd.choice(emoji)}"
    mixed.append(sentence + ("。" if lang in ("zh", "ja") else "."))
    size += len(mixed[-1].encode())

parts = []
for i in range(max(len(english), len(code), len(mixed))):
    for source in (english, code, mixed):
        if i < len(source):
            parts.append(source[i])
with open(out, "w", encoding="utf-8") as f:
    f.write("\n\n".join(parts))
print(out, os.path.getsize(out), "bytes")
