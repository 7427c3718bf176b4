// The feedback view's bug report through the real program: the field errors
// wait for a send attempt, a report reaches the product API (a local HTTP
// server on the loopback, given to the program as VORMA_API_BASE) and is
// thanked for 5 s with the reply address kept, and the server's refusal is
// shown with its text. Screenshots land in tests/e2e/artifacts.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import {
  completeOnboarding,
  launchBrowser,
  missingPrerequisite,
  saveScreenshot,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { waitFor } from "./recording_tools.mjs";

const skip = missingPrerequisite();
const THANKS_MS = 5000;

/** A product API on 127.0.0.1 that records each report and answers with `reply` ({status, text}). */
async function startApiServer() {
  const reports = [];
  const server = http.createServer((request, response) => {
    let body = "";
    request.setEncoding("utf8");
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      reports.push({ method: request.method, url: request.url, body });
      response.writeHead(api.reply.status, { "content-type": "text/plain" });
      response.end(api.reply.text);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const api = {
    reports,
    reply: { status: 200, text: "" },
    base: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
  return api;
}

describe("the feedback view's bug report", { skip, timeout: 120_000 }, () => {
  const place = temporaryHome("vorma-feedback-");
  let browser;
  let api;
  let program;
  let page;

  const messageBox = () => page.getByRole("textbox", { name: "What happened" });
  const emailBox = () => page.getByRole("textbox", { name: "Reply email" });
  const sendButton = () => page.getByRole("button", { name: "Send bug report" });
  const thanks = () => page.getByTestId("feedback-thanks");

  before(async () => {
    browser = await launchBrowser();
    api = await startApiServer();
    await completeOnboarding(browser, place);
    program = await startProgram({ name: "feedback", place, env: { VORMA_API_BASE: api.base } });
    page = await browser.newPage({ viewport: { width: 1300, height: 900 } });
    // The thanks line's timer runs on the page's clock, which the test moves.
    await page.clock.install();
    await page.goto(program.url);
    await page.getByRole("button", { name: "Send feedback" }).first().click();
    await page.getByRole("heading", { name: "Send us feedback" }).waitFor({ timeout: 15_000 });
    await page.getByRole("button", { name: "Report a bug" }).click();
    await page.getByRole("heading", { name: "Report a bug", level: 1 }).waitFor({ timeout: 15_000 });
  });

  after(async () => {
    if (page) await saveScreenshot(page, "feedback-last").catch(() => {});
    await browser?.close();
    await program?.stop().catch(() => {});
    await api?.close();
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("shows the field errors only after a send attempt, and sends nothing then", async () => {
    await emailBox().fill("me@example");
    assert.equal(await page.getByText("Please enter a valid email address.").count(), 0);
    assert.equal(await page.getByText("We need an email address so we can follow up on the report.").count(), 1);
    await sendButton().click();
    await page.getByText("Please describe the problem before sending.").waitFor();
    await page.getByText("Please enter a valid email address.").waitFor();
    assert.equal(await messageBox().getAttribute("aria-invalid"), "true");
    await emailBox().fill("");
    await page.getByText("Please enter your email address.").waitFor();
    await saveScreenshot(page, "feedback-field-errors");
    assert.deepEqual(api.reports, []);
  });

  test("a sent report is thanked for 5 s with the reply address, which stays in its field", async () => {
    api.reply = { status: 200, text: "" };
    await messageBox().fill("  The player froze after a seek  ");
    await emailBox().fill("me@example.com");
    await page.clock.pauseAt(Date.now() + 1000);
    await sendButton().click();
    await thanks().waitFor({ timeout: 15_000 });
    assert.equal(
      await thanks().textContent(),
      "Thanks, we have your report. We read every one, and we'll reply to me@example.com as soon as we can. " +
        "If you'd like an answer sooner, you can find us on Discord.",
    );
    await saveScreenshot(page, "feedback-thanks");
    assert.equal(api.reports.length, 1);
    const [report] = api.reports;
    assert.equal(report.method, "POST");
    assert.equal(report.url, "/v1/bug-report");
    const body = JSON.parse(report.body);
    assert.equal(body.message, "The player froze after a seek");
    assert.equal(body.replyEmail, "me@example.com");
    assert.ok(body.systemInfo, "the system information box was on");
    assert.equal(await messageBox().inputValue(), "");
    assert.equal(await emailBox().inputValue(), "me@example.com");

    await page.clock.runFor(THANKS_MS - 100);
    assert.equal(await thanks().count(), 1, "the thanks line is still shown before 5 s");
    await page.clock.runFor(200);
    await thanks().waitFor({ state: "detached" });
    await sendButton().waitFor();
    await page.clock.resume();
  });

  test("a server error shows the failure with the server's text", async () => {
    api.reply = { status: 500, text: "the report store is down" };
    await messageBox().fill("It crashed on start");
    await sendButton().click();
    const alert = page.getByRole("alert");
    await alert.waitFor({ timeout: 15_000 });
    const text = await alert.textContent();
    assert.ok(text.startsWith("Failed to send feedback: "), text);
    assert.ok(text.includes("the report store is down"), text);
    await saveScreenshot(page, "feedback-failed");
    await waitFor("the failed report at the server", () => api.reports.length === 2);
    assert.equal(await messageBox().inputValue(), "It crashed on start");
    await messageBox().fill("It crashed on start, twice");
    await alert.waitFor({ state: "detached" });
  });
});
