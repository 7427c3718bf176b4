// The screenshot commands the meeting view calls (they have no bridge
// namespace), and the size guard of a pasted image: the channel refuses a
// message over 16 MiB, and the image travels as a JSON list of numbers, up to
// four characters per byte, so the whole message is measured before it is sent.
//   const commands = screenshotCommands(core);  await commands.persistFromBytes(meetingId, bytes);
import type { BridgeCore } from '../../../bridge/core';
import type { Id, Screenshot } from '../types';

/** The largest message the program's channel accepts. */
export const CHANNEL_MESSAGE_LIMIT = 16 * 1024 * 1024;

export const PERSIST_COMMAND = 'screenshot_persist_from_bytes';

/** The length of `bytes` written as a JSON array of numbers. */
export function byteListJsonLength(bytes: Uint8Array): number {
  let length = 2 + Math.max(0, bytes.length - 1);
  for (const b of bytes) length += b < 10 ? 1 : b < 100 ? 2 : 3;
  return length;
}

/** The length of the whole invoke message that would carry the paste (its id at its longest). */
export function persistMessageLength(meetingId: Id, bytes: Uint8Array): number {
  const envelope = JSON.stringify({
    t: 'invoke',
    id: Number.MAX_SAFE_INTEGER,
    cmd: PERSIST_COMMAND,
    args: { meetingId, bytes: [] },
  });
  return envelope.length - 2 + byteListJsonLength(bytes);
}

export class PasteTooLargeError extends Error {
  constructor(length: number) {
    super(`The pasted image needs a ${length}-character message; the channel takes at most ${CHANNEL_MESSAGE_LIMIT}.`);
    this.name = 'PasteTooLargeError';
  }
}

export function screenshotCommands(core: BridgeCore) {
  return {
    beginCapture: (meetingId: Id) => core.call<string>('screenshot_begin_capture', { meetingId }),
    /** Rejects with `PasteTooLargeError`, without sending, when the message would pass the channel's limit. */
    persistFromBytes: async (meetingId: Id, bytes: Uint8Array) => {
      const length = persistMessageLength(meetingId, bytes);
      if (length > CHANNEL_MESSAGE_LIMIT) throw new PasteTooLargeError(length);
      return core.call<Screenshot>(PERSIST_COMMAND, { meetingId, bytes: Array.from(bytes) });
    },
    delete: (screenshotId: Id) => core.call('screenshot_delete', { screenshotId }),
  };
}

export type ScreenshotCommands = ReturnType<typeof screenshotCommands>;
