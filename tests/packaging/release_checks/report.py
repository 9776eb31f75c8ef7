"""What the checks print: one line each, the details of a failure below it, and a summary."""

import sys


class Report:
    def __init__(self, program="check-packages"):
        self.program = program
        self.passed = 0
        self.failures = []

    @staticmethod
    def section(title):
        print(f"== {title}", flush=True)

    def ok(self, message):
        self.passed += 1
        print(f"  ok: {message}", flush=True)

    def fail(self, message, details=()):
        self.failures.append(message)
        print(f"  FAIL: {message}")
        for line in details:
            print(f"      {line}")
        sys.stdout.flush()

    def check(self, holds, ok_message, fail_message, details=()):
        """ok_message when `holds`, else fail_message with its details."""
        if holds:
            self.ok(ok_message)
        else:
            self.fail(fail_message, details)
        return holds

    def summary(self):
        """Prints the counts (and the failed checks again); the exit code."""
        if self.failures:
            print(f"{self.program}: {len(self.failures)} failed, {self.passed} passed:", file=sys.stderr)
            for message in self.failures:
                print(f"  {message.rstrip(':')}", file=sys.stderr)
            return 1
        print(f"{self.program}: all {self.passed} passed")
        return 0
