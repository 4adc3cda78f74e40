"""Starts the example daemon in a throw-away installation and logs in to it with stock clients."""

import argparse
import concurrent.futures
import contextlib
import imaplib
import pathlib
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading

from installation import HOST, PATIENCE, SITE_ADMIN, USERS, Installation, wait_for

REFUSED = "NO login failed"


def imaplib_login(site, login, password, tls=False):
    if tls:
        trust = ssl.create_default_context(cafile=site.authority)
        client = imaplib.IMAP4_SSL(HOST, site.tls_port, ssl_context=trust, timeout=PATIENCE)
    else:
        client = imaplib.IMAP4(HOST, site.plain_port, timeout=PATIENCE)
    with client:
        try:
            return "OK " + client.login(login, password)[1][0].decode()
        except client.error as refusal:
            return "NO " + refusal.args[0].decode()


def gsasl_command(site, mechanism, login, password, *options):
    return ["gsasl", "--imap", "--no-starttls", "--no-cb", f"--connect={HOST}:{site.plain_port}", "-m", mechanism,
            "-a", login, "-p", password, *options]


def s_client_command(site, name):
    certificate, key = site.certificate(name)
    return ["openssl", "s_client", "-quiet", "-crlf", "-verify_return_error", "-connect", f"{HOST}:{site.tls_port}",
            "-CAfile", site.authority, "-cert", certificate, "-key", key]


def first_match(pattern, command, text=""):
    """The first thing in a client's output that `pattern` matches, or else all of the output."""
    output = subprocess.run(command, input=text, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            timeout=PATIENCE).stdout
    match = re.search(pattern, output)
    return match[0] if match else output


def gsasl_login(site, *arguments):
    return first_match(f"OK logged in as \\S+|{REFUSED}", gsasl_command(site, *arguments))


def certificate_login(site, name):
    return first_match(r"\* (PREAUTH|OK) .*|alert [a-z ]+", s_client_command(site, name), "a LOGOUT\n")


def banner(site):
    with imaplib.IMAP4(HOST, site.plain_port, timeout=PATIENCE) as client:
        return client.welcome.decode().removeprefix("* OK ")


class Tour:
    def __init__(self, site):
        self.site = site
        self.shown = 0
        self.failures = 0

    def show(self, title, outcome, expected, log_filter="login|stopped"):
        """Prints a step with the log lines that it left, and notes whether it went as it should."""
        passed = re.fullmatch(expected, outcome)
        self.failures += not passed
        print(f"{'ok    ' if passed else 'FAILED'} {title}\n         {outcome}")
        lines = self.site.log.read_text().splitlines()
        for line in lines[self.shown:]:
            message = line.partition("]: ")[2]
            if not passed or re.search(log_filter, message):
                print(f"         log: {message}")
        self.shown = len(lines)

    def password_logins(self):
        site, passwords = self.site, self.site.passwords
        for title, login, owner, expected in [
            ("a user of the default domain", "alice", "alice@example.com", "OK logged in as alice"),
            ("the same uid in another domain", "alice@example.org", None, "OK logged in as alice@example.org"),
            ("the other alice's password", "alice@example.org", "alice@example.com", REFUSED),
            ("a disabled account", "bob@example.org", None, REFUSED),
            ("a site administrator", SITE_ADMIN, None, f"OK logged in as {SITE_ADMIN}"),
        ]:
            self.show(f"imaplib, LOGIN: {title}", imaplib_login(site, login, passwords[owner or login]), expected)

    def sasl_logins(self):
        site, user = self.site, "alice@example.org"
        for mechanism in ("PLAIN", "LOGIN", "CRAM-MD5", "SCRAM-SHA-256"):
            outcome = gsasl_login(site, mechanism, user, site.passwords[user])
            self.show(f"gsasl, AUTHENTICATE {mechanism}", outcome, f"OK logged in as {user}")
        outcome = gsasl_login(site, "PLAIN", SITE_ADMIN, site.passwords[SITE_ADMIN], "-z", user)
        self.show("gsasl, a site administrator acting as a user", outcome, f"OK logged in as {user}")
        self.show("gsasl, a wrong password, refused after a delay", gsasl_login(site, "PLAIN", user, "x"), REFUSED)

    def tls_logins(self):
        site, user = self.site, "alice@example.org"
        outcome = imaplib_login(site, user, site.passwords[user], tls=True)
        self.show("imaplib, LOGIN over TLS", outcome, f"OK logged in as {user}")
        for title, name, expected in [
            ("a client certificate", user, rf"\* PREAUTH logged in as {user}"),
            ("a disabled account's certificate logs nobody in", "bob@example.org", r"\* OK .*"),
            ("a certificate from no trusted authority", "forged", "alert .*"),
        ]:
            self.show(f"openssl s_client, {title}", certificate_login(site, name), expected)

    def refresh_under_load(self):
        site, user = self.site, "alice@example.org"
        finished = threading.Event()

        def keep_logging_in(tls):
            outcomes = set()
            while not (outcomes and finished.is_set()):
                outcomes.add(imaplib_login(site, user, site.passwords[user], tls))
            return outcomes

        with concurrent.futures.ThreadPoolExecutor(4) as clients:
            results = clients.map(keep_logging_in, [False, False, True, True])
            try:
                for generation in range(10):
                    site.banner = f"refreshed {generation + 1} times"
                    site.write_configuration()
                    site.daemon.send_signal(signal.SIGHUP)
                    wait_for(lambda: banner(site) == site.banner, "the new banner")
            finally:
                finished.set()
            outcome = f"{banner(site)}; every login meanwhile: {', '.join(set().union(*results))}"
        expected = f"{site.banner}; every login meanwhile: OK logged in as {user}"
        self.show("SIGHUP while four clients keep logging in", outcome, expected, log_filter="Error|Critical")

    def stop_with_clients_connected(self):
        site = self.site
        with (socket.create_connection((HOST, site.tls_port)),
              socket.create_connection((HOST, site.plain_port), PATIENCE) as client):
            client.sendall(b"a AUTHENTICATE CRAM-MD5\r\n")
            next(line for line in client.makefile() if line.startswith("+"))
            site.daemon.terminate()
            status = site.daemon.wait(PATIENCE)
        leftovers = site.output_of("login_server") + (" and a pid file" if site.pid_file.exists() else "")
        self.show("SIGTERM in the middle of a handshake and of a SASL exchange", f"exit status {status}{leftovers}",
                  "exit status 0", log_filter="close|stopped")


def serve(site):
    user = "alice@example.org"
    print(f"IMAP is on {HOST}:{site.plain_port}, and over TLS on {HOST}:{site.tls_port}.\n\nAccounts:")
    for name, status in {**USERS, SITE_ADMIN: "site administrator"}.items():
        print(f"  {name:<20} {site.passwords[name]}  ({status})")
    print("\nTry:")
    for command in (gsasl_command(site, "SCRAM-SHA-256", user, site.passwords[user]), s_client_command(site, user),
                    ["tail", "-f", site.log], ["kill", "-HUP", site.daemon.pid]):
        print(" ", *command)
    print("\nCtrl-C stops it and removes everything.")
    with contextlib.suppress(KeyboardInterrupt):
        site.daemon.wait()
    site.daemon.terminate()
    return site.daemon.wait(PATIENCE)


def tour(site):
    steps = Tour(site)
    steps.password_logins()
    steps.sasl_logins()
    steps.tls_logins()
    steps.refresh_under_load()
    steps.stop_with_clients_connected()
    print(f"\n{steps.failures} of the steps went wrong." if steps.failures else "\nEvery step went as it should.")
    return int(steps.failures > 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("build", type=pathlib.Path, help="the build directory")
    parser.add_argument("--serve", action="store_true", help="keep the daemon running for clients of your own")
    arguments = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    for ending in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(ending, signal.default_int_handler)

    with contextlib.ExitStack() as cleanup:
        root = pathlib.Path(cleanup.enter_context(tempfile.TemporaryDirectory(prefix="drovane-demo-")))
        site = Installation(root, arguments.build, cleanup)
        try:
            site.start()
            return serve(site) if arguments.serve else tour(site)
        except Exception:
            for record in (site.log, root / "login_server.output"):
                print(record.read_text()[-8000:] if record.exists() else "", file=sys.stderr)
            raise


if __name__ == "__main__":
    sys.exit(main())
