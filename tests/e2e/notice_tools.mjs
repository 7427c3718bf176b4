// Checks on the page's notices (the toast cards at the bottom right).
import assert from "node:assert/strict";

/** The notice card whose text holds `text`. */
export function noticeHolding(page, text) {
  return page.locator(".toast-card", { hasText: text }).first();
}

/**
 * Asserts that the notice `card` can be read whole: no element holding its
 * text cuts a line off or runs out of the card sideways, and text taller
 * than the card allows is in a box that scrolls; the card stays on the page
 * and smaller than it. Answers the card's text as shown.
 */
export async function assertReadWhole(card) {
  await card.waitFor({ timeout: 15_000 });
  // Measured where it comes to rest, after its entrance.
  await card.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
  const seen = await card.evaluate((root) => {
    const scrolls = (el) => ["auto", "scroll"].includes(getComputedStyle(el).overflowY);
    const cut = [];
    for (const el of root.querySelectorAll("*")) {
      const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data).join("").trim();
      if (!own) continue;
      // The element itself, then every box around it up to the card.
      for (let box = el; box && box !== root.parentElement; box = box.parentElement) {
        const style = getComputedStyle(box);
        const hides = style.overflowY !== "visible" && !scrolls(box);
        if (hides && box.scrollHeight > box.clientHeight + 1) cut.push(`${own} (lines cut off)`);
        if (style.overflowX !== "visible" && box.scrollWidth > box.clientWidth + 1) cut.push(`${own} (runs out sideways)`);
        if (style.textOverflow === "ellipsis" && box.scrollWidth > box.clientWidth + 1) cut.push(`${own} (ends in an ellipsis)`);
      }
    }
    const rect = root.getBoundingClientRect();
    return {
      cut,
      inside: rect.left >= 0 && rect.top >= 0 && rect.right <= innerWidth + 0.5 && rect.bottom <= innerHeight + 0.5,
      coversPage: rect.width >= innerWidth && rect.height >= innerHeight,
      text: root.innerText,
    };
  });
  assert.deepEqual(seen.cut, [], `the notice is not shown whole: ${seen.text}`);
  assert.ok(seen.inside, "the notice is not wholly on the page");
  assert.equal(seen.coversPage, false, "the notice covers the whole page");
  return seen.text;
}
