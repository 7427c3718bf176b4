// Every test file's bound on waiting. On a busy computer (a build, a call, a
// browser beside the run) drawing a view in jsdom and settling its answers
// takes many times what it takes on an idle one, so testing-library's 1 s for
// a `waitFor`/`findBy` would fail on the machine's speed, not on a fault.
// Files without a DOM never wait on the page and skip loading the library.
if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/react');
  configure({ asyncUtilTimeout: 20_000 });
}
export {};
