// A model's reasoning ("<think>…</think>") told apart from its answer, for a
// whole stored text and for a text that grows token by token.
//
//   const parser = new ThinkingParser(); parser.append(token); parser.answer

const OPEN = '<think>';
const CLOSE = '</think>';

export interface ThinkingParts {
  /** The reasoning, trimmed; null when there is none. */
  thinking: string | null;
  answer: string;
}

/** Splits a finished text. An opening tag that never closes is taken as part of the answer. */
export function parseThinking(text: string): ThinkingParts {
  const close = text.indexOf(CLOSE);
  if (close < 0) return { thinking: null, answer: text };
  const open = text.lastIndexOf(OPEN, close);
  const start = open >= 0 ? open + OPEN.length : 0;
  const thinking = text.slice(start, close).trim();
  return { thinking: thinking || null, answer: text.slice(close + CLOSE.length).trim() };
}

/** The content without any thinking part, trimmed. */
export function stripThinking(content: string): string {
  return parseThinking(content).answer.trim();
}

/** Puts a thinking part back in front of an answer (nothing when there is no thinking). */
export function withThinking(thinking: string, answer: string): string {
  return thinking ? `${OPEN}${thinking}${CLOSE}${answer}` : answer;
}

/** Whether stored content already carries its own thinking part. */
export const startsWithThinking = (content: string) => content.trimStart().startsWith(OPEN);

/** The streaming split, rescanned after each token (tokens may cut a tag in two). */
export class ThinkingParser {
  raw = '';
  thinking = '';
  answer = '';
  /** Inside an opened thinking part that has not closed yet. */
  isThinking = false;
  /** A closing tag has arrived. */
  finishedThinking = false;

  constructor(seed = '') {
    if (seed) this.append(seed);
  }

  append(token: string): void {
    this.raw += token;
    this.scan();
  }

  private scan(): void {
    const raw = this.raw;
    const open = raw.indexOf(OPEN);
    const close = raw.indexOf(CLOSE, open >= 0 ? open : 0);
    const lone = raw.indexOf(CLOSE);
    if (open >= 0 && close >= 0) return this.set(raw.slice(open + OPEN.length, close), raw.slice(close + CLOSE.length), false, true);
    if (open < 0 && lone >= 0) return this.set(raw.slice(0, lone), raw.slice(lone + CLOSE.length), false, true);
    if (open >= 0) return this.set(raw.slice(open + OPEN.length), '', true, false);
    // The stream may be spelling out the opening tag: show nothing until it is decided.
    const head = raw.trimStart();
    if (head !== '' && OPEN.startsWith(head)) return this.set('', '', false, false);
    this.set('', raw, false, false);
  }

  private set(thinking: string, answer: string, isThinking: boolean, finished: boolean): void {
    this.thinking = thinking.trim();
    this.answer = finished ? answer.trim() : answer;
    this.isThinking = isThinking;
    this.finishedThinking = finished;
  }
}
