// A meeting whose plain text looks like markup (a title from a calendar
// invitation anyone can send, names, action points, chapters and lines),
// exported as Markdown and as PDF through the running program and its save
// chooser: a CommonMark reader that lets raw HTML through shows every value as
// exactly its text, and makes no element of it, while the user's own notes
// still read as Markdown; the YAML front matter keeps the title unescaped; and
// the PDF's text holds every value as written, Chinese, Arabic and emoji
// included.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { completeOnboarding, hasTool, launchBrowser, missingPrerequisite, startProgram, temporaryHome } from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { chooserClosed, openChooser, saveAs } from "./chooser_tools.mjs";
import { missingLibraryWriter, openListeningPage, writeLibrary } from "./library_tools.mjs";

const CMARK = "/usr/bin/cmark-gfm";

function prerequisite() {
  const missing = missingPrerequisite() || missingLibraryWriter();
  if (missing) return missing;
  if (!fs.existsSync(CMARK)) return `${CMARK} is not installed (apt-get install cmark-gfm)`;
  return hasTool("pdftotext") ? false : "pdftotext is not installed (apt-get install poppler-utils)";
}

const skip = skipOrFail(prerequisite());

const V = {
  budget: "Budget & <risks>",
  script: "<script>alert(1)</script>",
  img: "<img src=x onerror=alert(1)>",
  link: "[x](javascript:alert(1))",
  emphasis: "*Q3* _roadmap_",
  comment: "<!-- hidden -->",
  heading: "# not a heading",
  list: "1. not a list",
  // Other scripts beside the markup: escaping must not touch them, and the
  // PDF draws them with installed faces.
  chinese: "预算 & <风险> *重点* 😀",
  arabic: "مرحبا *بكم* & <نعم>",
};
const TITLE = `${V.budget} ${V.emphasis}`;
const EVE = V.img;
const ANN = "*Ann* & Co";
const NOTES = "**Keep** this\n\n- one\n- two";
const CHAPTERS = Object.values(V);
const LINES = [
  [EVE, V.script, 2],
  [ANN, V.comment, 10],
  [EVE, V.heading, 20],
  [ANN, V.list, 30],
  [EVE, V.budget, 40],
  [ANN, V.chinese, 50],
  [EVE, V.arabic, 60],
];
const EM = " \u2014 ";

// A second meeting: addresses, CRs, CRLFs and indented continuation lines in
// plain values, read by GitHub's reader (its extensions on) and a plain
// CommonMark reader.
const A = {
  web: "https://example.com/q3_plan?a=1&b_c#x",
  www: "www.example.com/agenda",
  wwwEscaped: "www.example.org/q_3",
  mail: "name_x@example.com",
  js: "javascript:x",
  file: "file:/x",
};
const ADDRESS_VALUES = [
  `see ${A.web}.`,
  `(${A.www}) and ${A.wwwEscaped}`,
  `mail ${A.mail}, ${A.js} or ${A.file}`,
  "Budget\r- drop <the> table\r1. one",
  "We agreed\r===",
  "We agreed\r\n===\r\nnext",
  "first\n    a_b *c*\n\t- d",
];
const ADDRESS_TITLE = `Budget ${A.www}\r- drop <the> table\r1. one ${A.web}`;
const GITHUB = ["-e", "autolink", "-e", "table", "-e", "strikethrough", "-e", "tasklist"];
// A reader's line breaks of every form, and the blanks around them, as one space.
const shown = (text) => text.replace(/\s+/g, " ").trim();
const RTL = /[\u0590-\u08ff]/;
const ARABIC_WORDS = /[\u0600-\u06ff]+/g;

const decode = (html) =>
  html
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, "&");
// The text inside each element `tag`, which must hold no element of its own.
const textsOf = (html, tag) =>
  [...html.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, "g"))].map((m) => m[1]);
const stamp = (seconds) => `${String(Math.floor(seconds / 60)).padStart(2, "0")}:${String(seconds % 60).padStart(2, "0")}`;

describe("export: plain text that looks like markup stays text", { skip, timeout: 180_000 }, () => {
  const place = temporaryHome("vorma-export-markup-");
  const folder = path.join(place.home, "Exports");
  const meetingId = crypto.randomUUID();
  const addressMeetingId = crypto.randomUUID();
  let browser;
  let program;
  let page;

  // Saves the meeting through the save chooser; answers the written file's path.
  async function save(format, name, templateId = null, id = meetingId) {
    const saving = page.invoke("export_save_meeting", { meetingId: id, templateId, format });
    const chooser = await openChooser(page, "Save File", 30_000);
    await saveAs(chooser, folder, name);
    await chooserClosed(page);
    const saved = await saving;
    assert.equal(saved.path, path.join(folder, name));
    return saved.path;
  }

  before(async () => {
    fs.mkdirSync(folder, { recursive: true });
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { autoSummarize: false });
    program = await startProgram({ name: "export-markup", place });
    page = await openListeningPage(browser, program.url, []);
    // Answered once the library is open and its schema current.
    await page.invoke("db_fetch_imports");
    const chapters = JSON.stringify(CHAPTERS.map((title, i) => ({ timestamp: stamp(i * 5), title })));
    writeLibrary(place, [
      [
        "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, humanNotes) VALUES (?, ?, 1746268200, 1746271800, 'ended', 'manual', ?)",
        [meetingId, TITLE, NOTES],
      ],
      ["INSERT INTO speaker (id, label, color) VALUES ('sp-eve', ?, 1), ('sp-ann', ?, 2)", [EVE, ANN]],
      ["INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES (?, 'sp-eve', 1), (?, 'sp-ann', 1)", [meetingId, meetingId]],
      ...LINES.map(([speaker, text, start], i) => [
        "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, createdAt) VALUES (?, ?, ?, 'microphone', ?, ?, ?, ?)",
        [`seg-${i}`, meetingId, speaker === EVE ? "sp-eve" : "sp-ann", text, start, start + 2, i + 1],
      ]),
      ["INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES ('ch-1', ?, 'chapters', ?, 1)", [meetingId, chapters]],
      [
        "INSERT INTO action_point (id, sourceMeetingId, description, status, assigneeSpeakerId, createdAt, updatedAt) VALUES ('ap-1', ?, ?, 'open', 'sp-eve', 1, 1), ('ap-2', ?, ?, 'done', NULL, 2, 2)",
        [meetingId, V.emphasis, meetingId, V.link],
      ],
      ["INSERT INTO action_point_meeting VALUES ('ap-1', ?, 1), ('ap-2', ?, 2)", [meetingId, meetingId]],
      [
        "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, ?, 1746268200, 1746271800, 'ended', 'manual')",
        [addressMeetingId, ADDRESS_TITLE],
      ],
      ["INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES (?, 'sp-ann', 1)", [addressMeetingId]],
      ...ADDRESS_VALUES.map((text, i) => [
        "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, createdAt) VALUES (?, ?, 'sp-ann', 'microphone', ?, ?, ?, ?)",
        [`addr-seg-${i}`, addressMeetingId, text, i * 10, i * 10 + 2, i + 1],
      ]),
      [
        "INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES ('addr-ch', ?, 'chapters', ?, 1)",
        [addressMeetingId, JSON.stringify(ADDRESS_VALUES.map((title, i) => ({ timestamp: stamp(i * 5), title })))],
      ],
      ...ADDRESS_VALUES.flatMap((description, i) => [
        [
          "INSERT INTO action_point (id, sourceMeetingId, description, status, assigneeSpeakerId, createdAt, updatedAt) VALUES (?, ?, ?, 'open', 'sp-ann', ?, ?)",
          [`addr-ap-${i}`, addressMeetingId, description, i + 1, i + 1],
        ],
        ["INSERT INTO action_point_meeting VALUES (?, ?, ?)", [`addr-ap-${i}`, addressMeetingId, i + 1]],
      ]),
    ]);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    if (!process.env.VORMA_E2E_KEEP_HOME) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("the saved Markdown shows every value as its text to a CommonMark reader", async () => {
    const file = await save("markdown", "markup.md");
    const markdown = fs.readFileSync(file, "utf8");
    const html = execFileSync(CMARK, ["--unsafe"], { input: markdown, encoding: "utf8" });
    const context = `\n--- Markdown ---\n${markdown}\n--- HTML ---\n${html}`;

    for (const element of ["<script", "<img", "<a ", "<em>", "<!--", "<ol", "<code>", "<del>"])
      assert.ok(!html.includes(element), `${element} in the rendered document${context}`);

    const headings = textsOf(html, "h1");
    assert.deepEqual(headings.map(decode), [TITLE], context);
    assert.ok(headings.every((h) => !h.includes("<")), context);

    const items = textsOf(html, "li");
    assert.ok(items.every((item) => !item.includes("<")), `an item holds an element${context}`);
    const itemTexts = items.map(decode);
    for (const [i, title] of CHAPTERS.entries())
      assert.ok(itemTexts.includes(`${stamp(i * 5)}${EM}${title}`), `chapter ${title}${context}`);
    assert.ok(itemTexts.includes(`[ ] ${V.emphasis}${EM}${EVE}`), `open action point${context}`);
    assert.ok(itemTexts.includes(`[x] ~~${V.link}~~`), `done action point${context}`);

    const paragraphs = textsOf(html, "p").map((p) => p.match(/^<strong>([^<]*)<\/strong> ([^<]*)$/));
    for (const [speaker, text, start] of LINES)
      assert.ok(
        paragraphs.some((m) => m && decode(m[1]) === `${speaker} [${stamp(start)}]:` && decode(m[2]) === text),
        `line ${text} of ${speaker}${context}`,
      );
    assert.ok(
      paragraphs.some((m) => m && decode(m[1]) === "Participants:" && decode(m[2]) === `${ANN}, ${EVE}`),
      `participants${context}`,
    );

    // The user's notes are Markdown and stay so.
    assert.ok(html.includes("<strong>Keep</strong> this"), context);
    assert.ok(html.includes("<li>one</li>\n<li>two</li>"), context);
  });

  test("addresses and line breaks in plain values read as their text, linked to themselves, in both readers", async () => {
    const file = await save("markdown", "addresses.md", null, addressMeetingId);
    const markdown = fs.readFileSync(file, "utf8");
    for (const [reader, flags] of [["CommonMark", []], ["GitHub", GITHUB]]) {
      const html = execFileSync(CMARK, ["--unsafe", ...flags], { input: markdown, encoding: "utf8" });
      const context = `\n--- ${reader} ---\n--- Markdown ---\n${markdown}\n--- HTML ---\n${html}`;
      for (const element of ["<pre", "<code", "<ol", "<hr", "<table", "<del", "<em>", "<script", "<img"])
        assert.ok(!html.includes(element), `${element} in the rendered document${context}`);
      assert.equal(textsOf(html, "h1").length, 1, `one heading${context}`);
      assert.deepEqual(
        [...html.matchAll(/<h2>([^<]*)<\/h2>/g)].map((m) => m[1]),
        ["Action points", "Chapters", "Transcript"],
        context,
      );

      const text = shown(decode(html.replace(/<[^>]*>/g, "")));
      const expected = [
        ADDRESS_TITLE,
        ...ADDRESS_VALUES.map((value) => `${value}${EM}${ANN}`),
        ...ADDRESS_VALUES.map((value, i) => `${stamp(i * 5)}${EM}${value}`),
        ...ADDRESS_VALUES.map((value, i) => `${ANN} [${stamp(i * 10)}]: ${value}`),
      ];
      for (const value of expected)
        assert.ok(text.includes(shown(value)), `${JSON.stringify(value)} is not shown as its text${context}`);

      const links = [...html.matchAll(/<a href="([^"]*)">([\s\S]*?)<\/a>/g)].map((m) => ({ href: decode(m[1]), text: decode(m[2]) }));
      for (const { href, text: shownText } of links) {
        assert.match(href, /^(https?:|mailto:)/i, `a link to ${href}${context}`);
        const itself = href === shownText || href === `mailto:${shownText}` || (shownText.startsWith("www.") && href === `http://${shownText}`);
        assert.ok(itself, `${JSON.stringify(shownText)} links to ${href}${context}`);
      }
      const linked = (address) => links.filter((link) => link.text === address);
      // The title holds the web address, and each value is a chapter, an action point and a line.
      assert.ok(linked(A.web).length >= 4, `${A.web} is not linked${context}`);
      assert.ok(linked(A.mail).length >= 3 && linked(A.mail).every((l) => l.href === `mailto:${A.mail}`), `${A.mail} is not linked${context}`);
      // A "www." address is linked whole to "http://" and itself, or not at all.
      for (const address of [A.www, A.wwwEscaped])
        for (const link of links.filter((l) => address.includes(l.text) || l.text.includes(address)))
          assert.equal(link.href, `http://${address}`, `${link.text} links to ${link.href}${context}`);
      for (const address of [A.js, A.file])
        assert.ok(!links.some((link) => link.text.includes(address) || link.href.includes(address)), `${address} is linked${context}`);
    }
  });

  test("the front matter keeps the title as YAML writes it", async () => {
    const file = await save("markdown", "front.md", "builtin-frontmatter");
    const markdown = fs.readFileSync(file, "utf8");
    assert.ok(markdown.startsWith(`---\ntitle: ${JSON.stringify(TITLE)}\n`), markdown);
    const html = execFileSync(CMARK, ["--unsafe"], { input: markdown.slice(markdown.indexOf("\n---\n") + 5), encoding: "utf8" });
    assert.deepEqual(textsOf(html, "h1").map(decode), [TITLE], html);
  });

  test("the saved PDF holds every value as its text", async () => {
    const file = await save("pdf", "markup.pdf");
    const text = execFileSync("pdftotext", ["-enc", "UTF-8", file, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
    const expected = [
      TITLE,
      `Participants: ${ANN}, ${EVE}`,
      ...CHAPTERS.map((title, i) => `${stamp(i * 5)}${EM}${title}`),
      `${V.emphasis}${EM}${EVE}`,
      `~~${V.link}~~`,
      ...LINES.map(([speaker, line, start]) => `${speaker} [${stamp(start)}]: ${line}`),
      "Keep this",
    ];
    for (const value of expected) {
      // pdftotext rebuilds right-to-left text by its own rules (the page's
      // majority direction, marks of its own around each run): of a line
      // with Arabic, each Arabic word is looked for instead.
      const words = RTL.test(value) ? value.match(ARABIC_WORDS) : [value];
      for (const word of words) assert.ok(text.includes(word), `${JSON.stringify(word)} of ${JSON.stringify(value)} is not in the PDF's text:\n${text}`);
    }
  });
});
