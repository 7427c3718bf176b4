// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { importProcessedMs, type ImportProgress, type LiveSegment } from '../../stores/engineStore';
import { batchHeading, importStatus, queuedStatus, timeLeft } from './importStatus';

describe('time left', () => {
  it.each([
    ['an unknown total', { totalMs: 0, processedMs: 60_000, elapsedMs: 10_000 }, null],
    ['under 15 s of audio', { totalMs: 600_000, processedMs: 14_999, elapsedMs: 10_000 }, null],
    ['under 3 s of wall time', { totalMs: 600_000, processedMs: 60_000, elapsedMs: 2_999 }, null],
    // remaining = (total − processed) × elapsed ÷ processed
    ['49 s left', { totalMs: 64_000, processedMs: 15_000, elapsedMs: 15_000 }, 'less than a minute left'],
    ['50 s left', { totalMs: 65_000, processedMs: 15_000, elapsedMs: 15_000 }, 'about 1 min left'],
    ['90 s left', { totalMs: 120_000, processedMs: 30_000, elapsedMs: 30_000 }, 'about 2 min left'],
    ['processed past the total', { totalMs: 30_000, processedMs: 31_000, elapsedMs: 5_000 }, 'less than a minute left'],
  ])('%s', (_, pace, expected) => {
    expect(timeLeft(pace)).toBe(expected);
  });
});

describe('status line', () => {
  it.each([
    ['nothing processed', { totalMs: 600_000, processedMs: 0, elapsedMs: 9_000 }, 0, 'Analyzing audio'],
    ['an unknown total', { totalMs: 0, processedMs: 5_000, elapsedMs: 9_000 }, 0, 'Transcribing'],
    ['early on, without an estimate', { totalMs: 100_000, processedMs: 10_000, elapsedMs: 9_000 }, 0.1, 'Transcribing · 10%'],
    ['with an estimate', { totalMs: 600_000, processedMs: 60_000, elapsedMs: 10_000 }, 0.1, 'Transcribing · 10% · about 2 min left'],
    ['past the total', { totalMs: 30_000, processedMs: 31_000, elapsedMs: 1_000 }, 1, 'Transcribing · 100%'],
  ])('%s', (_, pace, fraction, line) => {
    expect(importStatus(pace)).toEqual({ fraction, line });
  });

  it('counts the furthest committed line, or how far the import had got when the page learned of it', () => {
    const seg = (endTime: number, state: 'pending' | 'committed') => ({ endTime, state }) as LiveSegment;
    const progress = (processedBeforeMs: number): ImportProgress => ({
      meetingId: 'm',
      totalMs: 60_000,
      fileName: 'a.wav',
      title: 'a',
      sizeBytes: 1,
      startedAtMs: 0,
      fromPhone: false,
      processedBeforeMs,
    });
    const lines = [seg(4, 'committed'), seg(9, 'pending'), seg(6.5, 'committed')];
    expect(importProcessedMs(progress(0), lines)).toBe(6500);
    expect(importProcessedMs(progress(0), [])).toBe(0);
    // A page that loaded mid-import: what the program reported, until a later line passes it.
    expect(importProcessedMs(progress(30_000), [])).toBe(30_000);
    expect(importProcessedMs(progress(30_000), lines)).toBe(30_000);
    expect(importProcessedMs(progress(30_000), [seg(31.5, 'committed')])).toBe(31_500);
  });
});

describe('batch heading', () => {
  it.each([
    [null, 'Importing'],
    [{ position: 1, total: 1 }, 'Importing'],
    [{ position: 2, total: 5 }, 'Importing 2 of 5'],
  ])('%o reads %s', (batch, heading) => {
    expect(batchHeading(batch)).toBe(heading);
  });
});

describe('queued status', () => {
  it.each([
    [true, 'finishing', 'Next'],
    [true, 'recording', 'Waiting for your recording to finish'],
    [true, 'call', 'Waiting for your call to end'],
    [true, null, 'Queued'],
    [true, 'other', 'Queued'],
    [false, 'recording', 'Queued'],
  ])('next in line %s, waiting %s: %s', (next, waiting, status) => {
    expect(queuedStatus(next, waiting)).toBe(status);
  });
});
