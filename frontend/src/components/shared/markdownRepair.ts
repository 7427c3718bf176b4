// Closes the Markdown syntax a streaming text has opened but not yet closed,
// so the partial text renders as it will once complete instead of flickering
// between raw markers and formatting.
//
//   <Markdown text={repairMarkdown(partial)} />

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** The partial text with an open code fence, code span, link, strike, strong or emphasis closed. */
export function repairMarkdown(text: string): string {
  const lines = text.split('\n');
  let fence: string | null = null;
  for (const line of lines) {
    const m = FENCE.exec(line);
    if (!m) continue;
    if (!fence) fence = m[1]!;
    else if (m[1]![0] === fence[0] && m[1]!.length >= fence.length && line.trim() === m[1]) fence = null;
  }
  if (fence) return `${text}${text.endsWith('\n') ? '' : '\n'}${fence}`;
  // Only the last block can still be open: earlier ones were closed by a blank line.
  const cut = text.lastIndexOf('\n\n');
  const head = cut >= 0 ? text.slice(0, cut + 2) : '';
  return head + repairBlock(cut >= 0 ? text.slice(cut + 2) : text);
}

function repairBlock(block: string): string {
  // An unfinished marker at the very end ("**", "*", "[") is not shown yet.
  const body = block.replace(/(^|\s)([*_~]+|\[)$/, '$1');
  if (countTicks(body) % 2 === 1) return `${body}\``; // inside an open code span nothing else counts
  const open = openMarkers(body.replace(/`[^`]*`/g, (span) => ' '.repeat(span.length)));
  if (open.length === 0) return body;
  const closers = open.reverse().map((m) => (m === '[' ? ']' : m === '(' ? ')' : m));
  return body.replace(/\s+$/, '') + closers.join('');
}

/** The markers still open at the end, innermost last. */
function openMarkers(text: string): string[] {
  const stack: string[] = [];
  const lineStart = (i: number) => /^[ \t]*$/.test(text.slice(text.lastIndexOf('\n', i - 1) + 1, i));
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (ch === '\\') {
      i++;
      continue;
    }
    const top = stack[stack.length - 1];
    if (top === '(') {
      if (ch === ')') stack.pop();
      continue; // an address holds no formatting
    }
    if (ch === '[') stack.push('[');
    else if (ch === ']') {
      const at = stack.lastIndexOf('[');
      if (at < 0) continue;
      stack.splice(at);
      if (text[i + 1] === '(') {
        stack.push('(');
        i++;
      }
    } else if (ch === '*' || ch === '_' || ch === '~') {
      let run = 1;
      while (text[i + run] === ch) run++;
      const after = text[i + run] ?? '';
      const before = text[i - 1] ?? '';
      i += run - 1;
      if (ch === '~' && run < 2) continue;
      // A list bullet, and an underscore inside a word, open nothing.
      if (ch === '*' && run === 1 && lineStart(i) && after === ' ') continue;
      if (ch === '_' && /\w/.test(before) && /\w/.test(after)) continue;
      const marker = ch === '~' ? '~~' : ch.repeat(Math.min(run, 3));
      for (const part of marker.length === 3 ? [ch.repeat(2), ch] : [marker]) {
        const at = stack.lastIndexOf(part);
        if (at >= 0 && at === stack.length - 1) stack.pop();
        else if (at >= 0 && marker.length === 3) stack.splice(at, 1);
        else stack.push(part);
      }
    }
  }
  return stack;
}

function countTicks(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '\\') i++;
    else if (text[i] === '`') n++;
  }
  return n;
}
