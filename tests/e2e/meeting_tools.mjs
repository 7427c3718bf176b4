// What the meeting view's browser tests share: the view's regions found by
// their roles and names, the stored lines read back through the channel,
// and a pasted image delivered as the clipboard would deliver it.
import { invokeIn, openMeeting } from "./harness.mjs";
import { waitFor } from "./recording_tools.mjs";

/** What marks a line's row in the rows layout. */
export const ROW_SELECTOR = "[data-segment-id]";

/** The row of line `id` in the rows layout. */
export const row = (page, id) => page.locator(`[data-segment-id="${id}"]`);

/** The editable text of line `id`. */
export const lineText = (page, id) => row(page, id).getByRole("textbox", { name: "Line text" });

/** Every line row drawn right now (the virtual list draws only a window of them). */
export const drawnRows = (page) => page.locator(ROW_SELECTOR);

/** The meeting view's tab named `name` (its count, when shown, follows the name). */
export const tab = (page, name) => page.getByRole("tab", { name: new RegExp(`^${name}`) });

/** The meeting view of meeting `meetingId`. */
export const meetingView = (page, meetingId) =>
  page.locator(`[data-testid="meeting-view"][data-meeting-id="${meetingId}"]`);

/**
 * Opens the meeting in a page that does not track when its listeners are in
 * place (library_tools' openListeningPage): the program's own navigation is
 * sent again until the view answers.
 */
export async function showMeeting(page, meetingId) {
  for (let attempt = 0; ; attempt++) {
    await page.evaluate((id) => window.__vorma.emit("meeting:navigate", id), meetingId);
    try {
      await meetingView(page, meetingId).waitFor({ timeout: 3_000 });
      return;
    } catch (error) {
      if (attempt === 4) throw error;
    }
  }
}

/** Opens the meeting and waits until its line `firstLineId` (when given) is drawn. */
export async function openMeetingAt(page, meetingId, firstLineId, timeout = 15_000) {
  await openMeeting(page, meetingId);
  await meetingView(page, meetingId).waitFor({ timeout });
  if (firstLineId) await row(page, firstLineId).waitFor({ timeout });
}

/** The toolbar's capture control: "Capture screenshot", named otherwise while it cannot capture. */
export const captureButton = (page) =>
  page.getByRole("button", { name: /^(Capture screenshot|Screenshots are available while recording)$/ });

/** The transcript's scroller. */
export const scroller = (page) => page.locator("[data-transcript-scroller]");

/**
 * Back to where every test starts: menus and bars closed, the transcript tab
 * chosen, its list at the top with line `firstLineId` drawn.
 */
export async function backToTop(page, firstLineId) {
  await page.keyboard.press("Escape");
  const transcript = tab(page, "Transcript");
  if ((await transcript.getAttribute("aria-selected")) !== "true") await transcript.click();
  await waitFor("the transcript's first line", async () => {
    await scroller(page).evaluate((el) => el.scrollTo({ top: 0 }));
    return row(page, firstLineId).isVisible();
  });
}

/** The player bar's play and pause control, named `label`. */
export const transport = (page, label) => page.locator(`button[data-transport][aria-label="${label}"]`);

/**
 * Scrolls the transcript to its end until line `id` is on screen: the list
 * measures its rows as they come, so its end moves while it scrolls.
 */
export function scrollToEnd(page, id) {
  return waitFor(`line ${id} at the end of the transcript`, async () => {
    await scroller(page).evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    return row(page, id).isVisible();
  });
}

/** The ids of the lines whose rows lie inside the transcript's scroller right now. */
export function visibleLines(page) {
  return scroller(page).evaluate((list, rows) => {
    const view = list.getBoundingClientRect();
    return [...list.querySelectorAll(rows)]
      .filter((el) => {
        const box = el.getBoundingClientRect();
        return box.height > 0 && box.bottom > view.top && box.top < view.bottom;
      })
      .map((el) => el.getAttribute("data-segment-id"));
  }, ROW_SELECTOR);
}

/** The stored line `id` of the meeting, or undefined once it is gone. */
export async function storedLine(page, meetingId, id) {
  const segments = await invokeIn(page, "db_fetch_segments", { meetingId });
  return segments.find((s) => s.id === id);
}

/** The stored lines of the meeting in start order. */
export async function storedLines(page, meetingId) {
  const segments = await invokeIn(page, "db_fetch_segments", { meetingId });
  return segments.sort((a, b) => a.startTime - b.startTime);
}

/** Waits until the stored line `id` satisfies `check` and answers it. */
export function storedWhen(page, meetingId, id, what, check, timeoutMs = 10_000) {
  return waitFor(
    what,
    async () => {
      const line = await storedLine(page, meetingId, id);
      return line && check(line) ? line : null;
    },
    timeoutMs,
  );
}

/** The words of a stored line's timings, as [word, start, end]. */
export function timedWords(line) {
  if (!line.wordTimings) return [];
  return JSON.parse(line.wordTimings).map((w) => [w.word, w.startTime, w.endTime]);
}

/** Puts the caret of the focused editable text at character `offset`. */
export function caretAt(page, offset) {
  return page.evaluate((at) => {
    const host = document.activeElement;
    const walker = document.createTreeWalker(host, NodeFilter.SHOW_TEXT);
    let left = at;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (left <= node.length) {
        const range = document.createRange();
        range.setStart(node, left);
        range.collapse(true);
        const selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
        return true;
      }
      left -= node.length;
    }
    return false;
  }, offset);
}

/** Selects the first occurrence of `word` inside the element matched by `locator`. */
export function selectWord(locator, word) {
  return locator.evaluate((host, w) => {
    const walker = document.createTreeWalker(host, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(w);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + w.length);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      const box = range.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }
    return null;
  }, word);
}

/** Delivers `bytes` (a PNG) to the window as a paste of one image file, as a clipboard would. */
export function pasteImage(page, bytes) {
  return page.evaluate((list) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(list)], "pasted.png", { type: "image/png" }));
    const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
    (document.activeElement ?? document.body).dispatchEvent(event);
  }, [...bytes]);
}
