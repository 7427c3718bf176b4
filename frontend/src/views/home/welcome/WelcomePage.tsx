// The home view's page for an empty library: a welcome and a card for each
// other thing the program can do, each with a small animated preview.
//
//   <WelcomePage importBlockedReason={gateText(gate)} />

export function WelcomePage(_props: { importBlockedReason: string | null }) {
  return <div data-testid="meetings-empty" />;
}
