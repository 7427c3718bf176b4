// Turn-taking over overlapping utterances: who holds the floor, when another
// voice takes it, and where short interjections land, so that overlapping
// speech reads as turns instead of a word-by-word zip.
//   takeTurns([[0, 0.4, 0.8], [0.5]]) -> pieces in reading order: { utterance, from, to }

export interface Piece {
  utterance: number;
  /** Word indices, `to` exclusive. */
  from: number;
  to: number;
}

/** A voice with this many waiting words spread over this long takes the floor. */
export const FLOOR_WORDS = 3;
export const FLOOR_SECONDS = 1.5;

interface Utterance {
  times: readonly number[];
  seen: number;
  done: number;
  latest: Piece | null;
}

/** Words a..b (exclusive) are few or quick, and follow the word before them closely. */
function shortTailFollowing(u: Utterance, a: number, b: number): boolean {
  if (a <= 0 || b <= a) return false;
  const short = b - a < FLOOR_WORDS || u.times[b - 1]! - u.times[a]! < FLOOR_SECONDS;
  return short && u.times[a]! - u.times[a - 1]! < FLOOR_SECONDS;
}

/** The pieces of the utterances (each a list of word times), in reading order. */
export function takeTurns(wordTimes: readonly (readonly number[])[]): Piece[] {
  const us: Utterance[] = wordTimes.map((times) => ({ times, seen: 0, done: 0, latest: null }));
  const pieces: Piece[] = [];
  let holder: number | null = null;
  let open: Piece | null = null;
  let interrupted: Piece | null = null;
  let before: Piece | null = null;

  const nextTime = (u: Utterance) => (u.seen < u.times.length ? u.times[u.seen]! : Infinity);
  const emit = (i: number): Piece => {
    const u = us[i]!;
    const piece = { utterance: i, from: u.done, to: u.seen };
    pieces.push(piece);
    u.done = u.seen;
    u.latest = piece;
    return piece;
  };
  const takeFloor = (i: number) => {
    holder = i;
    open = emit(i);
    before = null;
    interrupted = null;
  };

  for (;;) {
    let who = -1;
    for (let i = 0; i < us.length; i++) if (nextTime(us[i]!) < (who < 0 ? Infinity : nextTime(us[who]!))) who = i;
    if (who < 0) break;
    const u = us[who]!;
    const time = u.times[u.seen]!;
    u.seen += 1;
    const last = u.seen === u.times.length;
    if (holder === null) holder = who;

    if (who === holder) {
      if (open) {
        open.to = u.seen;
        u.done = u.seen;
      } else {
        open = emit(who);
        before = interrupted;
        interrupted = null;
      }
      if (last) {
        const tail: Piece = open;
        if (before && before !== tail && shortTailFollowing(u, tail.from, tail.to)) {
          // The holder finishes its sentence right after an interjection: one piece, the interjection after it.
          before.to = tail.to;
          u.latest = before;
          pieces.splice(pieces.indexOf(tail), 1);
        }
        open = null;
        before = null;
        interrupted = null;
        let next = -1;
        for (let i = 0; i < us.length; i++) {
          const p = us[i]!;
          if (p.done < p.seen && (next < 0 || p.times[p.done]! < us[next]!.times[us[next]!.done]!)) next = i;
        }
        holder = null;
        if (next >= 0) takeFloor(next);
      }
      continue;
    }

    const pending = u.seen - u.done;
    if (last) {
      if (u.latest && u.latest.to === u.done && shortTailFollowing(u, u.done, u.seen)) {
        u.latest.to = u.seen;
        u.done = u.seen;
      } else {
        const hadPiece = u.latest !== null;
        emit(who);
        if (!hadPiece && open) interrupted = open;
        open = null;
      }
    } else if (pending >= FLOOR_WORDS && time - u.times[u.done]! >= FLOOR_SECONDS) {
      takeFloor(who);
    }
  }

  // Whatever still waits is said after everything else, earliest first.
  const waiting = us
    .map((u, i) => ({ u, i }))
    .filter(({ u }) => u.done < u.seen)
    .sort((a, b) => a.u.times[a.u.done]! - b.u.times[b.u.done]!);
  for (const { i } of waiting) emit(i);
  return pieces;
}
