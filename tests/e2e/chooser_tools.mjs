// The loopback shell's file chooser as a user drives it: the frame the page
// shows over its window while the program waits for a file dialog's answer.
//
//   await page.getByRole("button", { name: "Import" }).click();
//   const chooser = await openChooser(page, "Import audio or video files");
//   await goTo(chooser, folder);
//   await chooser.getByRole("option", { name: "talk.wav" }).click();
//   await chooser.getByRole("button", { name: "Open" }).click();
//   await chooserClosed(page);

/** The chooser frame, once it shows the dialog titled `title`. */
export async function openChooser(page, title, timeout = 15_000) {
  const chooser = page.frameLocator('iframe[title="File chooser"]');
  await chooser.getByRole("heading", { name: title, exact: true }).waitFor({ timeout });
  return chooser;
}

/** Browses the chooser to `folder` through its location field. */
export async function goTo(chooser, folder) {
  const location = chooser.getByLabel("Location");
  await location.fill(folder);
  await location.press("Enter");
  await waitForValue(location, folder);
}

/** Waits until `input` (a locator) holds `value`. */
export async function waitForValue(input, value, timeout = 10_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const now = await input.inputValue();
    if (now === value) return;
    if (Date.now() > deadline) throw new Error(`the field holds ${JSON.stringify(now)}, not ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** Waits until the page has taken every chooser frame away. */
export async function chooserClosed(page, timeout = 15_000) {
  await page.locator("[data-shell-dialog]").first().waitFor({ state: "detached", timeout });
}

/** Saves through an open save chooser: to `name` in `folder`. */
export async function saveAs(chooser, folder, name) {
  await goTo(chooser, folder);
  await chooser.getByLabel("Name").fill(name);
  await chooser.getByRole("button", { name: "Save", exact: true }).click();
}
