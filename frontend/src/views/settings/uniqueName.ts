// A name for a new item that no other item of its list has, so the rows of a
// settings list stay told apart.
//   uniqueName('OpenAI', ['OpenAI'])   // "OpenAI 2"

/** The base name, or the base followed by " 2", " 3" … (the first not taken). */
export function uniqueName(base: string, taken: readonly string[]): string {
  const names = new Set(taken);
  if (!names.has(base)) return base;
  for (let n = 2; ; n++) if (!names.has(`${base} ${n}`)) return `${base} ${n}`;
}
