// The first-run setup shown in place of the application until onboarding is
// completed: six questions, each saved as the user moves on, with a preview.

export function OnboardingView() {
  return <div data-testid="onboarding-view" />;
}
