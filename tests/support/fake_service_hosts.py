"""Leads the build's host names to the tests' fake service on loopback, in the caller's own mount
namespace: /etc/hosts names them as loopback and the fake service's authority is the one trusted root,
so an unchanged build signs in against the fake.

Usage as a command: fake_service_hosts.py <authority.pem> <host>...
"""
import os
import subprocess
import sys
import tempfile


def lead_hosts_to_fake_service(hosts, authority):
    folder = tempfile.mkdtemp()
    with open(os.path.join(folder, "hosts"), "w") as f:
        f.write("127.0.0.1 localhost " + " ".join(hosts) + "\n")
    certs = os.path.join(folder, "certs")
    os.mkdir(certs)
    subprocess.run(["cp", authority, os.path.join(certs, "authority.pem")], check=True)
    subprocess.run(["openssl", "rehash", certs], check=True)
    subprocess.run(["mount", "--bind", os.path.join(folder, "hosts"), "/etc/hosts"], check=True)
    subprocess.run(["mount", "--bind", certs, "/etc/ssl/certs"], check=True)


if __name__ == "__main__":
    lead_hosts_to_fake_service(sys.argv[2:], sys.argv[1])
